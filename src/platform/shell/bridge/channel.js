// The channel between one document and the program, and the event loop of the document. The
// program installs it with the bridge (bridge.js) into every document before the document's own
// scripts run. Evaluates to a function that takes the bridge's factory.
//
// A call is an XMLHttpRequest POST to the program's call scheme. The engine tells the program the
// origin of the document that sent it, so the page's word is never taken for who is calling. The
// request's address names the call (call_address.h), so that the program judges it before it
// reads anything else of the request. The engine hands the program a request's headers but not
// its body, so the arguments travel Base64 encoded in a header, split over several requests when
// they are large. Events come back as the answers of a request that each listening document keeps
// open.
(function (factory) {
  'use strict';
  const Xhr = XMLHttpRequest;
  const xhrOpen = Xhr.prototype.open;
  const xhrSend = Xhr.prototype.send;
  const xhrHeader = Xhr.prototype.setRequestHeader;
  const textOf = Object.getOwnPropertyDescriptor(Xhr.prototype, 'responseText').get;
  const statusOf = Object.getOwnPropertyDescriptor(Xhr.prototype, 'status').get;
  const listenTo = EventTarget.prototype.addEventListener;
  const apply = Reflect.apply;
  const encodeText = TextEncoder.prototype.encode;
  const encoder = new TextEncoder();
  const toBase64 = btoa;
  const fromCharCode = String.fromCharCode;
  const jsonParse = JSON.parse;
  const encodeValue = encodeURIComponent;
  const randomValues = Crypto.prototype.getRandomValues;

  const BASE = 'quorl-ipc://localhost/';
  const MAX_ARGS = 8 * 1024 * 1024;  // the program refuses larger arguments unread
  const PART = 1024 * 1024;         // bytes of arguments per request (before Base64)

  // A name for this document that only its own script holds.
  const tokenBytes = new Uint8Array(16);
  apply(randomValues, crypto, [tokenBytes]);
  let token = '';
  for (const b of tokenBytes) token += (b < 16 ? '0' : '') + b.toString(16);
  let nextCall = 1;

  // `query` goes after this document's token; `args`, when there are any, in their header.
  function post(path, query, args, done) {
    const xhr = new Xhr();
    apply(xhrOpen, xhr, ['POST', BASE + path + '?doc=' + token + query, true]);
    if (args) apply(xhrHeader, xhr, ['X-Quorl-Args', args]);
    apply(listenTo, xhr, ['loadend', () => done(apply(statusOf, xhr, []), apply(textOf, xhr, []))]);
    apply(xhrSend, xhr, []);
  }

  function base64(bytes, from, to) {
    let binary = '';
    for (let i = from; i < to; i += 0x8000) {
      binary += apply(fromCharCode, null, bytes.subarray(i, Math.min(i + 0x8000, to)));
    }
    return toBase64(binary);
  }

  // native(name, payload, isBytes, callback): payload is JSON text or a Uint8Array.
  function native(name, payload, isBytes, callback) {
    const bytes = isBytes ? payload : apply(encodeText, encoder, [payload]);
    const size = bytes.length;
    // Arguments over the bound are not sent: the program refuses the call by its name and origin
    // first, and by their size otherwise.
    const parts = size > MAX_ARGS ? 1 : Math.max(1, Math.ceil(size / PART));
    const id = String(nextCall++);
    const answer = (status, text) => {
      if (status !== 200) return callback(false, JSON.stringify('the program did not answer the call'));
      callback(text[0] === '1', text.slice(1));
    };
    const address = '&name=' + encodeValue(name) + '&id=' + id + '&kind=' + (isBytes ? 'bytes' : 'json') +
        '&size=' + size + '&parts=' + parts;
    const sendPart = (index) => {
      const args = size > MAX_ARGS ? '' : base64(bytes, index * PART, Math.min(size, (index + 1) * PART));
      post('call', address + '&part=' + index, args, (status, text) => {
        if (status === 200 && text === '+' && index + 1 < parts) return sendPart(index + 1);
        answer(status, text);
      });
    };
    sendPart(0);
  }

  let deliver = null;
  let polling = false;
  function poll() {
    if (polling) return;
    polling = true;
    post('events', '', '', (status, text) => {
      polling = false;
      if (status !== 200) return;  // the program forgot this document: a new listen asks again
      let events = [];
      try { events = jsonParse(text); } catch (e) { return; }
      poll();
      for (const [event, payload] of events) if (deliver) deliver(event, payload);
    });
  }

  // Events start flowing once a listener is registered, and again after the document comes back
  // from the back/forward cache.
  const listening = (name, payload, isBytes, callback) => native(name, payload, isBytes, (ok, text) => {
    if (ok && name === 'core:event|listen') poll();
    callback(ok, text);
  });
  deliver = factory(listening, (d) => { deliver = d; });
})
