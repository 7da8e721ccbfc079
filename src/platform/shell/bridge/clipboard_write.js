// The async clipboard's write (navigator.clipboard.writeText and write with text) as a browser
// gives it: from a focused document, with a user action (a click, a key), and in a frame of
// another site only where its page allowed "clipboard-write". Reading stays refused.
//
// The engine's own grant of the async clipboard would let every focused document write without
// any user action, so the program leaves it off and writes through the engine's copy command
// instead: the engine runs that command only with a user action in the document, and the text
// goes on the clipboard through the copy event, which this script takes before the page's own
// listeners see it. Installed into every document before the document's own scripts run.
(() => {
  'use strict';
  if (typeof Clipboard !== 'function' || !window.isSecureContext) return;
  const execCommand = Document.prototype.execCommand;
  const hasFocus = Document.prototype.hasFocus;
  const policyOf = Object.getOwnPropertyDescriptor(Document.prototype, 'featurePolicy');
  const setData = DataTransfer.prototype.setData;
  const clipboardDataOf = Object.getOwnPropertyDescriptor(ClipboardEvent.prototype, 'clipboardData').get;
  const stop = Event.prototype.stopImmediatePropagation;
  const cancel = Event.prototype.preventDefault;
  const apply = Reflect.apply;
  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  const setTimer = window.setTimeout;
  const clearTimer = window.clearTimeout;
  const activationOf = Object.getOwnPropertyDescriptor(Navigator.prototype, 'userActivation');
  const isActiveOf = typeof UserActivation === 'function'
      ? Object.getOwnPropertyDescriptor(UserActivation.prototype, 'isActive') : undefined;
  const TEXT_TYPES = ['text/plain', 'text/html'];
  // How long a write from a user's action waits for the focus that the action brings (see
  // focusFromUserAction).
  const FOCUS_WAIT_MS = 1000;
  // The engine's own words for a frame whose page did not allow the clipboard.
  const BLOCKED_BY_POLICY = 'The Clipboard API has been blocked because of a permissions policy applied to the ' +
                            'current document. See https://goo.gl/EuHzyv for more details.';

  let pending = null;  // [[type, text], ...] of the write in progress; null once written

  // First of all listeners of the window: the copy command of a write is seen by no page script.
  window.addEventListener('copy', (e) => {
    if (!pending) return;
    apply(stop, e, []);
    apply(cancel, e, []);
    const data = apply(clipboardDataOf, e, []);
    for (const [type, text] of pending) apply(setData, data, [type, text]);
    pending = null;
  }, true);

  const refused = (message) => new DOMException(message, 'NotAllowedError');

  const focused = () => apply(hasFocus, document, []);

  function userActionIsFresh() {
    if (!activationOf || !isActiveOf) return false;
    return apply(isActiveOf.get, apply(activationOf.get, navigator, []), []);
  }

  // A click into a frame of another site runs in that site's own renderer process, and the engine
  // hands such a process the window's focus a moment after the click itself (the first time the
  // process is clicked into): the click's handler can run before its document has the focus that
  // this very click gives it. A write from a fresh user action in a document that is not focused
  // yet waits that moment for the focus (the action stays fresh for seconds, so the copy command
  // still runs). Without a fresh action, or when the focus does not come, it is refused at once.
  function focusFromUserAction() {
    if (focused() || !userActionIsFresh()) return Promise.resolve();
    return new Promise((resolve) => {
      let timer = null;
      const done = () => {
        apply(removeListener, window, ['focus', done, true]);
        apply(clearTimer, window, [timer]);
        resolve();
      };
      apply(addListener, window, ['focus', done, true]);
      timer = apply(setTimer, window, [done, FOCUS_WAIT_MS]);
    });
  }

  // The engine's own order of refusals: an unfocused document first, then the frame's policy.
  async function checkAllowed() {
    await focusFromUserAction();
    if (!focused()) throw refused('Document is not focused.');
    const policy = policyOf ? apply(policyOf.get, document, []) : null;
    if (policy && !policy.allowsFeature('clipboard-write')) throw refused(BLOCKED_BY_POLICY);
  }

  function copy(items) {
    pending = items;
    let ran = false;
    try {
      ran = apply(execCommand, document, ['copy']);
    } catch (e) {
      ran = false;
    }
    const written = ran && pending === null;
    pending = null;
    if (!written) throw refused('Write permission denied.');
  }

  function requireArgument(method, count) {
    if (count < 1) {
      throw new TypeError("Failed to execute '" + method + "' on 'Clipboard': 1 argument required, but only 0 present.");
    }
  }

  const replacements = {
    writeText(data) {
      const count = arguments.length;
      return (async () => {
        requireArgument('writeText', count);
        const text = String(data);
        await checkAllowed();
        copy([['text/plain', text]]);
      })();
    },
    write(data) {
      const count = arguments.length;
      return (async () => {
        requireArgument('write', count);
        const items = Array.from(data);
        if (items.length > 1) throw refused('Support for multiple ClipboardItems is not implemented.');
        await checkAllowed();
        const texts = [];
        for (const item of items) {
          for (const type of item.types) {
            if (!TEXT_TYPES.includes(type)) throw refused('Type ' + type + ' not supported on write.');
            const blob = await item.getType(type);
            texts.push([type, typeof blob === 'string' ? blob : await blob.text()]);
          }
        }
        copy(texts);
      })();
    },
  };
  for (const name of Object.keys(replacements)) {
    Object.defineProperty(Clipboard.prototype, name,
                          { value: replacements[name], writable: true, enumerable: true, configurable: true });
  }
})();
