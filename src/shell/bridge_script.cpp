#include "shell/bridge_script.h"

#include "shell/app.h"

namespace vantrel::shell {

std::string bridge_script(std::string_view key, std::string_view dev_origin) {
    std::string own_page = "location.protocol === 'vantrel-asset:'";
    if (!dev_origin.empty()) own_page += " || location.origin === " + to_script_literal(std::string(dev_origin));
    // The page's own scripts run after this one: what it needs of the page's globals it takes now.
    return R"JS((function () {
  if (window.__VANTREL__ || !()JS" + own_page + R"JS()) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantrel;
  if (!channel) return;
  var send = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var key = )JS" + to_script_literal(std::string(key)) + R"JS(;
  var doc = Array.prototype.map.call(crypto.getRandomValues(new Uint8Array(16)), function (b) {
    return (b + 256).toString(16).slice(1);
  }).join('');
  send(stringify({ key: key, doc: doc, hello: true }));
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        var body = stringify(args === undefined ? {} : args);
        send(stringify({ key: key, doc: doc, id: id, cmd: String(cmd), args: body === undefined ? 'null' : body }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }
  var api = {
    invoke: invoke,
    listen: function (event, handler) {
      var id = nextId++;
      listeners.set(id, handler);
      return invoke('plugin:event|listen', { event: event, handler: id }).then(
        function () { return id; },
        function (error) { listeners.delete(id); throw error; });
    },
    unlisten: function (event, id) {
      listeners.delete(id);
      return invoke('plugin:event|unlisten', { event: event, eventId: id }).then(function () {});
    },
    __settle: function (document, id, ok, value) {
      var call = document === doc && pending.get(id);
      if (!call) return;
      pending.delete(id);
      (ok ? call.resolve : call.reject)(value);
    },
    __deliver: function (document, event, payload, ids) {
      if (document !== doc) return;
      ids.forEach(function (id) {
        var handler = listeners.get(id);
        if (!handler) return;
        try { handler({ event: event, id: id, payload: payload }); } catch (error) { console.error(error); }
      });
    }
  };
  Object.defineProperty(window, '__VANTREL__', { value: Object.freeze(api), writable: false, configurable: false });
})();)JS";
}

}  // namespace vantrel::shell
