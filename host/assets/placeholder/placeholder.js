// Stands in for the client until its build is embedded: one configuration value written and
// read back through the core, enough to prove the window's command bridge end to end.
document.getElementById('config-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const key = document.getElementById('config-key').value;
  const value = String(document.getElementById('config-value').value);
  const readback = document.getElementById('config-readback');
  const call = (op, args) => window.__OSTRA_INTERNALS__.invoke('plugin:core|call', { op, args });
  try {
    await call('setSystemConfig', [key, value]);
    const answer = await call('getSystemConfig', [key]);
    readback.textContent = JSON.stringify(answer.result);
  } catch (message) {
    readback.textContent = String(message);
  }
});
