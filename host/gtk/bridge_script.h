#pragma once
// The page side of the command bridge, injected before the page's own scripts.
//
// window.__OSTRA_INTERNALS__.invoke(cmd, args) → Promise
//   resolves with the command's result; rejects with the error's message as a plain string.
// window.__OSTRA_INTERNALS__.invokeEnvelope(cmd, args) → Promise
//   always resolves, with {ok: RESULT} or {error: MESSAGE, code: CODE}: for callers that
//   branch on the stable code (the core transport). Rejects only if the transport itself fails.
//
// window.__OSTRA_INTERNALS__.transformCallback(fn, once) → handler id for commands that call
//   back (event listen, update progress); the host calls __deliver(id, message).
// window.__OSTRA_INTERNALS__.listen(event, fn) → Promise of an unlisten function.
//
// Transport: POST of the JSON arguments to ipc://localhost/<encodeURIComponent(cmd)>; the host
// answers every request with one JSON envelope.
namespace hostgtk {

inline constexpr const char* kBridgeScript = R"JS((function () {
  if (window.location.protocol !== 'tavimor:' || window.__OSTRA_INTERNALS__) return;
  var endpoint = 'ipc://localhost/';
  function invokeEnvelope(cmd, args) {
    return fetch(endpoint + encodeURIComponent(String(cmd)), {
      method: 'POST',
      body: JSON.stringify(args === undefined ? {} : args)
    }).then(function (response) { return response.json(); });
  }
  function invoke(cmd, args) {
    return invokeEnvelope(cmd, args).then(function (answer) {
      if (answer && Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
      return Promise.reject(answer && typeof answer.error === 'string' ? answer.error : 'command failed');
    });
  }
  var callbacks = new Map();
  var nextCallback = 1;
  function transformCallback(fn, once) {
    var id = nextCallback++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function deliver(id, message) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try { entry.fn(message); } catch (e) { setTimeout(function () { throw e; }); }
  }
  function listen(event, fn) {
    var handler = transformCallback(fn, false);
    return invoke('plugin:event|listen', { event: event, handler: handler }).then(function (eventId) {
      return function () {
        callbacks.delete(handler);
        return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
      };
    });
  }
  Object.defineProperty(window, '__OSTRA_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, invokeEnvelope: invokeEnvelope, transformCallback: transformCallback,
                           listen: listen, __deliver: deliver }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";

}  // namespace hostgtk
