export { CameraScannerDialog, CAMERA_ALLOWED_KEY, SCAN_BOX, SCAN_FRAMES_PER_SECOND, type CameraScannerDialogProps, type ScannerState } from './CameraScannerDialog';
