// Boots as the web client does inside the shell: app_info first, then started.
const info = await window.__SHELL_IPC__.invoke('app_info');
document.getElementById('version').textContent = info.version;
await window.__SHELL_IPC__.invoke('started');
