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
  var parse = JSON.parse;
  var key = )JS" + to_script_literal(std::string(key)) + R"JS(;
  var doc = Array.prototype.map.call(crypto.getRandomValues(new Uint8Array(16)), function (b) {
    return (b + 256).toString(16).slice(1);
  }).join('');
  send(stringify({ key: key, doc: doc, hello: true }));
  var nextId = 1;
  var listeners = new Map();
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var replied;
      try {
        var body = stringify(args === undefined ? {} : args);
        replied = send(stringify({ key: key, doc: doc, id: nextId++, cmd: String(cmd), args: body === undefined ? 'null' : body }));
      } catch (error) {
        reject(String(error));
        return;
      }
      // The answer is the reply to the call's own message: [ok, value] as JSON text. A message
      // that native code ignores is replied to with nothing, and its call stays unsettled.
      replied.then(function (answer) {
        if (typeof answer !== 'string') return;
        var outcome = parse(answer);
        (outcome[0] ? resolve : reject)(outcome[1]);
      });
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
