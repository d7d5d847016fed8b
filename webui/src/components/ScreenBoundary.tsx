// What the frame shows when a screen cannot be shown: its code did not load
// (a chunk whose request failed) or it threw while rendering. The message
// says what failed and "Try again" loads and renders the screen afresh; the
// frame around it (the sidebar, the top states) keeps working, and choosing
// another screen clears the failure.
import { Component, createRef, type ReactNode } from "react";

export interface ScreenBoundaryProps {
  children: ReactNode;
  /** A change of this value (another screen chosen) clears a failure. */
  resetKey?: string;
  /** Run before the screen renders again after a failure: loads that failed are made anew. */
  onRetry?: () => void;
}

interface State {
  failure: { message: string } | null;
}

export const failureText = (e: unknown): string =>
  e instanceof Error ? e.message || e.name : typeof e === "string" && e !== "" ? e : "An unknown error stopped this screen.";

export class ScreenBoundary extends Component<ScreenBoundaryProps, State> {
  state: State = { failure: null };
  private heading = createRef<HTMLHeadingElement>();

  static getDerivedStateFromError(error: unknown): State {
    return { failure: { message: failureText(error) } };
  }

  componentDidUpdate(prev: ScreenBoundaryProps, before: State) {
    // The message takes the focus the screen would have had.
    if (this.state.failure && !before.failure) this.heading.current?.focus();
    if (this.state.failure && prev.resetKey !== this.props.resetKey) this.retry();
  }

  retry = () => {
    this.props.onRetry?.();
    this.setState({ failure: null });
  };

  render() {
    const failure = this.state.failure;
    if (!failure) return this.props.children;
    return (
      <div className="page">
        <div className="screen-failed" role="alert">
          <h1 className="strong" tabIndex={-1} ref={this.heading}>
            This screen could not be shown
          </h1>
          <p>{failure.message}</p>
          <button type="button" className="btn" onClick={this.retry}>
            Try again
          </button>
        </div>
      </div>
    );
  }
}
