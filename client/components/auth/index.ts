export { AuthCardShell } from './AuthCardShell';
export { LockScreen } from './LockScreen';
export { PinPad } from './PinPad';
export { UserSelection } from './UserSelection';
