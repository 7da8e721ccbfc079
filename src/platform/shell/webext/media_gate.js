// Holds back the microphone, camera and screen of one document until the program has said
// whether this document may use them, and refuses them when it may not. The web-process
// extension installs it into every document before the document's own scripts run, because
// only here is it known which document asks: the program sees a request for the devices without
// the frame it came from.
//
// The native functions stay inside this closure: the page may replace or delete the properties,
// never reach the originals. Nothing here calls, at the time of a request, a function the page
// could have replaced since (the built-ins used are taken now). Evaluates to the function that
// takes the program's answer (true: this document may use the devices); only the extension holds
// it.
(function () {
  'use strict';
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const PromiseCtor = Promise;
  const Refusal = DOMException;
  const describe = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;

  let verdict;  // undefined until the program answers, then true or false
  let settle;
  const answered = new PromiseCtor((resolve) => { settle = resolve; });

  const refuse = () => new PromiseCtor((resolve, reject) => reject(new Refusal(
      'The request is not allowed by the user agent or the platform in the current context.', 'NotAllowedError')));
  const noDevices = () => new PromiseCtor((resolve) => resolve([]));

  function guard(proto, name, denied) {
    const desc = describe(proto, name);
    if (!desc || typeof desc.value !== 'function') return;
    const original = desc.value;
    const guarded = {
      [name](...args) {
        if (verdict === true) return apply(original, this, args);
        if (verdict === false) return denied();
        // Asked before the answer came: wait for it. The callback looks at the answer itself,
        // so calling it early proves nothing.
        return apply(then, answered, [() => (verdict === true ? apply(original, this, args) : denied())]);
      },
    }[name];
    define(proto, name, {value: guarded, writable: desc.writable, enumerable: desc.enumerable,
                         configurable: desc.configurable});
  }

  if (typeof MediaDevices === 'function' && MediaDevices.prototype) {
    const proto = MediaDevices.prototype;
    guard(proto, 'getUserMedia', refuse);
    guard(proto, 'getDisplayMedia', refuse);
    // The device list tells the names and lasting ids of the user's devices.
    guard(proto, 'enumerateDevices', noDevices);
  }

  return function decide(allowed) {
    if (verdict !== undefined) return;
    verdict = allowed === true;
    settle();
  };
})()
