// The global script object `window.quorl`, installed by the program into every document before
// the document's own scripts run. `native` is the document's private channel to the program
// (channel.js); the program knows from it which document (and so which origin) is calling.
// `activate` makes this document the one that receives its frame's events again when it comes
// back from the back/forward cache. Evaluates to a function that takes both and returns the
// event delivery function.
(function (native, activate) {
  'use strict';
  const listeners = new Map();  // event name -> Map(handler id -> function)
  let nextHandler = 1;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      let bytes = false;
      let payload;
      if (args instanceof ArrayBuffer) {
        payload = new Uint8Array(args);
        bytes = true;
      } else if (ArrayBuffer.isView(args)) {
        payload = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        bytes = true;
      } else {
        payload = JSON.stringify(args === undefined ? {} : args);
        if (payload === undefined) payload = 'null';
      }
      native(String(cmd), payload, bytes, (ok, text) => {
        let value = text;
        try { value = JSON.parse(text); } catch (e) { /* keep the raw text */ }
        if (ok) resolve(value); else reject(value);
      });
    });
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function');
    event = String(event);
    const id = nextHandler++;
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, handlers = new Map());
    handlers.set(id, handler);
    try {
      await invoke('core:event|listen', { event, handler: id });
    } catch (e) {
      handlers.delete(id);
      throw e;
    }
    return () => unlisten(event, id);
  }

  function unlisten(event, id) {
    const handlers = listeners.get(event);
    if (handlers && handlers.delete(id)) {
      invoke('core:event|unlisten', { event, handler: id }).catch(() => {});
    }
  }

  function emit(event, payload) {
    return invoke('core:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }

  function deliver(event, payloadText) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    let payload = null;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    for (const handler of Array.from(handlers.values())) {
      try {
        handler({ event, payload });
      } catch (e) {
        setTimeout(() => { throw e; });
      }
    }
  }

  const win = (cmd) => () => invoke('core:window|' + cmd, {});
  const currentWindow = Object.freeze({
    minimize: win('minimize'),
    toggleMaximize: win('toggle_maximize'),
    close: win('close'),
    startDragging: win('start_dragging'),
    isMaximized: win('is_maximized'),
    isMinimized: win('is_minimized'),
    isDecorated: win('is_decorated'),
    isFocused: win('is_focused'),
    isVisible: win('is_visible'),
    isFullscreen: win('is_fullscreen'),
    isResizable: win('is_resizable'),
    title: win('title'),
    innerSize: win('inner_size'),
    outerSize: win('outer_size'),
    innerPosition: win('inner_position'),
    outerPosition: win('outer_position'),
    scaleFactor: win('scale_factor'),
    onResized: (handler) => listen('quorl://resize', handler),
  });

  const api = Object.freeze({
    invoke,
    event: Object.freeze({ listen, unlisten, emit }),
    window: Object.freeze({
      current: () => currentWindow,
      all: () => invoke('core:window|get_all_windows', {}),
    }),
    app: Object.freeze({
      name: () => invoke('core:app|name', {}),
      version: () => invoke('core:app|version', {}),
      identifier: () => invoke('core:app|identifier', {}),
      shellVersion: () => invoke('core:app|shell_version', {}),
    }),
  });
  Object.defineProperty(window, 'quorl', { value: api, writable: false, configurable: false, enumerable: false });

  // Drag regions: a primary-button press on an element marked data-quorl-drag-region (or inside
  // one, unless on a control or an element marked data-quorl-drag-region="false") moves the
  // window once the pointer moves with the button held; a double press toggles maximisation.
  // The move starts only on motion so that clicks and double clicks stay with the page.
  let dragFrom = null;
  window.addEventListener('mousedown', (e) => {
    dragFrom = null;
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-quorl-drag-region]');
    if (!region || region.getAttribute('data-quorl-drag-region') === 'false') return;
    const blocker = e.target.closest('button, a, input, select, textarea, [data-quorl-drag-region="false"]');
    if (blocker && region.contains(blocker)) return;
    e.preventDefault();
    if (e.detail === 2) invoke('core:window|internal_toggle_maximize', {}).catch(() => {});
    else dragFrom = { x: e.screenX, y: e.screenY };
  }, true);
  window.addEventListener('mousemove', (e) => {
    if (!dragFrom) return;
    if (!(e.buttons & 1)) { dragFrom = null; return; }
    if (Math.abs(e.screenX - dragFrom.x) + Math.abs(e.screenY - dragFrom.y) < 3) return;
    dragFrom = null;
    invoke('core:window|start_dragging', {}).catch(() => {});
  }, true);
  window.addEventListener('mouseup', () => { dragFrom = null; }, true);

  // Back from the back/forward cache: take the frame's events again and renew the listeners,
  // which the program forgot while another document was shown.
  window.addEventListener('pageshow', (e) => {
    if (!e.persisted) return;
    activate(deliver);
    for (const [event, handlers] of listeners) {
      for (const id of handlers.keys()) {
        invoke('core:event|listen', { event, handler: id }).catch(() => {});
      }
    }
  });

  return deliver;
})
