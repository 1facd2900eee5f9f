export { chunkReloadGuardKey, isChunkLoadError, shouldReloadForChunkError } from './chunk-errors';
export { logFatalCrash, setFatalCrashLogger, type FatalCrashLogger } from './crash-log';
export {
  MAIN_WINDOW,
  RESIZED_EVENT,
  hostBridge,
  hostInsets,
  hostLayout,
  hostOsType,
  windowCommand,
  type HostBridge,
  type HostInsets,
  type HostLayout,
  type WindowCommand,
} from './host-window';
