// Commands of the desktop host that exist for handheld builds of this client; they are sent
// only inside the desktop shell and do nothing elsewhere.
import { getOstraInternals } from '../core/mode';

async function send(command: string, args?: Record<string, unknown>): Promise<void> {
  const bridge = getOstraInternals();
  if (!bridge) return;
  try {
    await bridge.invoke(command, args);
  } catch (error) {
    console.warn(`Host command ${command} failed:`, error);
  }
}

export const mirrorAuthToken = (token: string) => send('mirror_auth_token', { token });
export const clearMirroredAuthToken = () => send('clear_mirrored_auth_token');
export const writeWidgetSnapshot = (json: string) => send('write_widget_snapshot', { snapshotJson: json });
export const requestPinWidget = () => send('request_pin_widget');
