/*
 * Holds the page side of the IPC as script text, and builds a user content manager that injects it
 * into the top frame at document start. The script defines window.__SHELL_IPC__ once, frozen and
 * not writable, with invoke, listen, unlisten and deliver; a second run returns early. invoke
 * sends byte arguments raw and everything else as JSON. It uses the extension's global when that
 * global lists the command, and otherwise POSTs to the ipc scheme, throwing the parsed body of a
 * failed answer. listen stores handlers per event under the id the shell returns, and deliver
 * calls each with event, id and payload.
 */
#include "platform/linux/gtk/page_ipc_script.hpp"

#include <string>

namespace tavex::platform::gtk {

// rawBody copies only the range a typed array views: a 4-byte view at offset 8 of a 16-byte buffer
// sends 4 bytes. Undefined arguments send "{}". A raw body's octet-stream type makes fetch send a
// preflight, which the channel answers on OPTIONS. deliver loops over a copy of the handlers, so a
// handler that unlistens during delivery does not disturb the loop, and a throwing handler is
// logged without stopping the others.
const std::string_view kPageIpcScript = R"js((() => {
  if (window.__SHELL_IPC__) return;
  const listeners = new Map();

  async function rawBody(args) {
    if (args instanceof ArrayBuffer) return args;
    if (ArrayBuffer.isView(args)) return args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength);
    if (typeof Blob !== 'undefined' && args instanceof Blob) return await args.arrayBuffer();
    return null;
  }

  // A byte answer, read piece by piece into one buffer of the length the shell announced: a body
  // shorter or longer than that is a failed call, never a silently different buffer.
  async function bytesOf(response) {
    const announced = Number(response.headers.get('Content-Length'));
    if (!Number.isSafeInteger(announced) || announced < 0) throw 'io: the answer announced no length';
    const bytes = new Uint8Array(announced);
    const reader = response.body.getReader();
    let filled = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      if (value.length > announced - filled) {
        await reader.cancel();
        throw `io: the answer holds more than the ${announced} bytes announced`;
      }
      bytes.set(value, filled);
      filled += value.length;
    }
    if (filled !== announced) throw `io: the answer ended after ${filled} of the ${announced} bytes announced`;
    return bytes.buffer;
  }

  // The global of the shell's web extension, there only in the application's own main frame
  // when the extension is loaded: it carries the large byte commands without the scheme's copies.
  const extension = window.__SHELL_IPC_EXTENSION__;

  function invokeThroughExtension(command, body, options) {
    // The headers checked and normalised as fetch does before it sends them.
    const headers = [];
    for (const [name, value] of new Headers(options && options.headers)) headers.push(name, value);
    return new Promise((resolve, reject) => extension.call(command, headers, body, resolve, reject));
  }

  async function invoke(command, args, options) {
    const raw = await rawBody(args);
    const body = raw === null ? JSON.stringify(args === undefined ? {} : args) : raw;
    if (extension && extension.commands.includes(command)) return await invokeThroughExtension(command, body, options);
    const headers = Object.assign({}, options && options.headers);
    // A JSON call without headers of its own stays a simple request: no preflight before it.
    headers['Content-Type'] = raw === null ? 'text/plain;charset=UTF-8' : 'application/octet-stream';
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {method: 'POST', headers, body});
    if (!response.ok) throw await response.json();
    const type = response.headers.get('Content-Type') || '';
    return type.startsWith('application/octet-stream') ? await bytesOf(response) : await response.json();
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

// A new manager on each call; the caller receives the reference from
// webkit_user_content_manager_new.
WebKitUserContentManager* new_page_ipc_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The temporary string lives to the end of the full expression; null allow and block lists
  // inject the script into every page.
  WebKitUserScript* script =
      webkit_user_script_new(std::string(kPageIpcScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The manager keeps its own reference to the script once it is added, so this one is released.
  webkit_user_script_unref(script);
  return content;
}

}  // namespace tavex::platform::gtk
