import { Component, type ErrorInfo, type ReactNode } from 'react';
import { isChunkLoadError, shouldReloadForChunkError } from '../../lib/frame/chunk-errors';
import { logFatalCrash } from '../../lib/frame/crash-log';
import { ErrorScreen } from './ErrorScreen';

interface Props {
  children?: ReactNode;
  reload?: () => void;
}

interface State {
  error: unknown;
  failed: boolean;
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/** Replaces the whole column with the error screen when a component below throws while rendering. */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('Uncaught component error:', error, info.componentStack);
    logFatalCrash(error);
    if (isChunkLoadError(error) && shouldReloadForChunkError()) this.reload();
  }

  private reload = () => (this.props.reload ?? (() => window.location.reload()))();

  override render() {
    if (!this.state.failed) return this.props.children;
    return <ErrorScreen message={errorMessage(this.state.error)} reload={this.reload} />;
  }
}
