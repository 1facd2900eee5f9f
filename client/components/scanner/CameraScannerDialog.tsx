import { BrowserMultiFormatReader, type IScannerControls } from '@zxing/browser';
import { DecodeHintType } from '@zxing/library';
import { Camera, Flashlight, SwitchCamera } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button, ResponsiveModal } from '../ui';

/** Local-storage key: "1" once the camera has started here, so a later start need not ask again. */
export const CAMERA_ALLOWED_KEY = 'camera_scanner_allowed';
export const SCAN_FRAMES_PER_SECOND = 10;
export const SCAN_BOX = { width: 260, height: 160 } as const;

export type ScannerState = 'prompt' | 'requesting' | 'scanning' | 'denied' | 'error';

export interface CameraScannerDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onScanSuccess: (text: string) => void;
}

function rememberedGrant(): boolean {
  try {
    return localStorage.getItem(CAMERA_ALLOWED_KEY) === '1';
  } catch {
    return false;
  }
}

function remember(granted: boolean): void {
  try {
    if (granted) localStorage.setItem(CAMERA_ALLOWED_KEY, '1');
    else localStorage.removeItem(CAMERA_ALLOWED_KEY);
  } catch {
    // Storage may be unavailable (private mode); the platform will simply ask again.
  }
}

/** The platform's camera permission, or null when it cannot be read. */
async function cameraPermission(): Promise<PermissionState | null> {
  try {
    const status = await navigator.permissions.query({ name: 'camera' as PermissionName });
    return status.state;
  } catch {
    return null;
  }
}

function createReader(): BrowserMultiFormatReader {
  // Trying harder also reads barcodes seen mirrored or upside down.
  const hints = new Map<DecodeHintType, unknown>([[DecodeHintType.TRY_HARDER, true]]);
  return new BrowserMultiFormatReader(hints, { delayBetweenScanAttempts: 1000 / SCAN_FRAMES_PER_SECOND });
}

function supportsTorch(controls: IScannerControls): boolean {
  try {
    const capabilities = controls.streamVideoCapabilitiesGet?.((track) => [track]) as (MediaTrackCapabilities & { torch?: boolean }) | undefined;
    return Boolean(capabilities?.torch && controls.switchTorch);
  } catch {
    return false;
  }
}

/** Reads one barcode from a camera and hands its text over. */
export function CameraScannerDialog({ isOpen, onClose, onScanSuccess }: CameraScannerDialogProps) {
  const [state, setState] = useState<ScannerState>('prompt');
  const [cameras, setCameras] = useState<MediaDeviceInfo[]>([]);
  const [cameraIndex, setCameraIndex] = useState(0);
  const [torchAvailable, setTorchAvailable] = useState(false);
  const [torchOn, setTorchOn] = useState(false);
  const video = useRef<HTMLVideoElement | null>(null);
  const controls = useRef<IScannerControls | null>(null);
  // Each start and each close takes a new number; a start that is no longer the latest stops its camera.
  const generation = useRef(0);
  const callbacks = useRef({ onClose, onScanSuccess });
  callbacks.current = { onClose, onScanSuccess };

  const stopCamera = useCallback(() => {
    controls.current?.stop();
    controls.current = null;
  }, []);

  const start = useCallback(
    async (index: number) => {
      const mine = ++generation.current;
      stopCamera();
      setState('requesting');
      setTorchAvailable(false);
      setTorchOn(false);
      try {
        const listed = await BrowserMultiFormatReader.listVideoInputDevices();
        if (mine !== generation.current) return;
        setCameras(listed);
        // The video element mounts with the dialog; wait one frame for it when needed.
        if (!video.current) await new Promise((resolve) => requestAnimationFrame(resolve));
        if (mine !== generation.current) return;
        const reader = createReader();
        const onDecode = (result: { getText(): string } | undefined) => {
          if (!result || mine !== generation.current) return;
          generation.current++;
          stopCamera();
          callbacks.current.onScanSuccess(result.getText());
          callbacks.current.onClose();
        };
        const chosen = listed[index % Math.max(listed.length, 1)];
        const started = chosen
          ? await reader.decodeFromVideoDevice(chosen.deviceId, video.current ?? undefined, onDecode)
          : await reader.decodeFromConstraints({ video: { facingMode: 'environment' } }, video.current ?? undefined, onDecode);
        // The camera started, so access is granted, even if this start was overtaken (or has
        // already read a code) meanwhile.
        remember(true);
        if (mine !== generation.current) {
          started.stop();
          return;
        }
        controls.current = started;
        setTorchAvailable(supportsTorch(started));
        setState('scanning');
      } catch (error) {
        if (mine !== generation.current) return;
        stopCamera();
        if (error instanceof Error && error.name === 'NotAllowedError') {
          remember(false);
          setState('denied');
        } else {
          setState('error');
        }
      }
    },
    [stopCamera],
  );

  useEffect(() => {
    if (!isOpen) return;
    let cancelled = false;
    setState('prompt');
    setCameraIndex(0);
    void cameraPermission().then((permission) => {
      if (cancelled) return;
      if (permission === 'granted' || (permission === null && rememberedGrant())) void start(0);
      else if (permission === 'denied') setState('denied');
    });
    return () => {
      cancelled = true;
      generation.current++;
      stopCamera();
    };
  }, [isOpen, start, stopCamera]);

  const switchCamera = () => {
    const next = (cameraIndex + 1) % cameras.length;
    setCameraIndex(next);
    void start(next);
  };

  const toggleTorch = () => {
    const next = !torchOn;
    void controls.current
      ?.switchTorch?.(next)
      .then(() => setTorchOn(next))
      .catch(() => undefined);
  };

  const description = state === 'scanning' ? 'Align the barcode within the frame.' : "Point your camera at a product's barcode to scan it.";

  return (
    <ResponsiveModal open={isOpen} onOpenChange={(open) => (open ? undefined : onClose())} title="Scan Barcode" description={description}>
      <div className="grid gap-4 px-6 pb-6" data-scanner-state={state}>
        <div className={state === 'scanning' || state === 'requesting' ? 'relative overflow-hidden rounded-xl bg-black' : 'hidden'}>
          <video ref={video} muted playsInline className="aspect-video w-full object-cover" />
          <div
            aria-hidden
            className="pointer-events-none absolute top-1/2 left-1/2 -translate-x-1/2 -translate-y-1/2 rounded-lg border-2 border-white/90 shadow-[0_0_0_9999px_rgba(0,0,0,0.35)]"
            style={{ width: SCAN_BOX.width, height: SCAN_BOX.height }}
          />
          {state === 'scanning' ? (
            <div className="absolute right-2 bottom-2 flex gap-2">
              {cameras.length > 1 ? (
                <Button size="icon" variant="secondary" aria-label="Switch camera" onClick={switchCamera}>
                  <SwitchCamera />
                </Button>
              ) : null}
              {torchAvailable ? (
                <Button size="icon" variant="secondary" aria-label={torchOn ? 'Turn torch off' : 'Turn torch on'} onClick={toggleTorch}>
                  <Flashlight />
                </Button>
              ) : null}
            </div>
          ) : null}
        </div>
        {state === 'prompt' ? (
          <div className="grid justify-items-center gap-2 text-center">
            <Camera className="size-8 text-muted-foreground" aria-hidden />
            <p className="font-medium">Camera access needed</p>
            <p className="text-sm text-muted-foreground">We only use your camera to scan barcodes; nothing is recorded or stored.</p>
            <Button onClick={() => void start(cameraIndex)}>Enable Camera</Button>
          </div>
        ) : null}
        {state === 'requesting' ? <p className="text-center text-sm text-muted-foreground">Waiting for camera permission...</p> : null}
        {state === 'denied' || state === 'error' ? (
          <div className="grid justify-items-center gap-2 text-center" role="alert">
            <p className="font-medium">{state === 'denied' ? 'Camera access denied' : "Couldn't start the camera"}</p>
            <p className="text-sm text-muted-foreground">
              {state === 'denied'
                ? 'Enable camera access for this app in your device Settings, then try again.'
                : 'Something went wrong starting the camera. Please try again.'}
            </p>
            <Button variant="outline" onClick={() => void start(cameraIndex)}>
              Try Again
            </Button>
          </div>
        ) : null}
      </div>
    </ResponsiveModal>
  );
}
