#include "platform/linux/gtk/page_ipc_script.hpp"

namespace tavex::platform::gtk {

const std::string_view kPageIpcScript = R"js((() => {
  if (window.__SHELL_IPC__) return;
  const listeners = new Map();

  async function rawBody(args) {
    if (args instanceof ArrayBuffer) return args;
    if (ArrayBuffer.isView(args)) return args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength);
    if (typeof Blob !== 'undefined' && args instanceof Blob) return await args.arrayBuffer();
    return null;
  }

  async function invoke(command, args, options) {
    const raw = await rawBody(args);
    const headers = Object.assign({}, options && options.headers);
    // A JSON call without headers of its own stays a simple request: no preflight before it.
    headers['Content-Type'] = raw === null ? 'text/plain;charset=UTF-8' : 'application/octet-stream';
    const body = raw === null ? JSON.stringify(args === undefined ? {} : args) : raw;
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {method: 'POST', headers, body});
    if (!response.ok) throw await response.json();
    const type = response.headers.get('Content-Type') || '';
    return type.startsWith('application/octet-stream') ? await response.arrayBuffer() : await response.json();
  }

  async function listen(event, handler) {
    const id = await invoke('plugin:event|listen', {event});
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => unlisten(event, id);
  }

  async function unlisten(event, id) {
    const handlers = listeners.get(event);
    if (handlers) handlers.delete(id);
    await invoke('plugin:event|unlisten', {event, id});
  }

  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try {
        handler({event, id, payload});
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__SHELL_IPC__', {
    value: Object.freeze({invoke, listen, unlisten, deliver}),
    enumerable: false, configurable: false, writable: false,
  });
})();
)js";

}  // namespace tavex::platform::gtk
