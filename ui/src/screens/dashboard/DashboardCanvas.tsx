// The play surface: the dashboard's buttons on a stage the size of the window. A press, local or
// from a remote client, starts a further run of the button's scene; a button is lit while any run
// of its scene plays.
import { useCallback, useEffect, useMemo } from 'react';
import { usePlaybackEngine } from '../../engine/PlaybackEngineProvider';
import { mergeClassNames } from '../../lib/mergeClassNames';
import type { Widget } from '../../show/projectDocument';
import { useDashboard } from '../../state/DashboardProvider';
import { contentBoxClasses } from './buttonLook';
import { DashboardButton } from './DashboardButton';
import { linkedScene } from './linkedScene';

export const REMOTE_BUTTON_CLICK_EVENT = 'pelmoran:remote_button_click';

function buttonIdOf(event: Event): unknown {
  const detail: unknown = (event as CustomEvent).detail;
  return typeof detail === 'object' && detail !== null ? (detail as { buttonId?: unknown }).buttonId : undefined;
}

export function DashboardCanvas() {
  const { config, widgets } = useDashboard();
  const { triggerScene, activeRuns } = usePlaybackEngine();

  const playingScenes = useMemo(() => new Set(activeRuns.map((run) => run.sceneId)), [activeRuns]);

  const press = useCallback(
    (widget: Widget) => {
      const sceneId = linkedScene(widget);
      if (sceneId !== null) triggerScene(sceneId);
    },
    [triggerScene],
  );

  useEffect(() => {
    const onRemotePress = (event: Event) => {
      const buttonId = buttonIdOf(event);
      const widget = widgets.find((candidate) => candidate.id === buttonId);
      if (widget) press(widget);
    };
    window.addEventListener(REMOTE_BUTTON_CLICK_EVENT, onRemotePress);
    return () => window.removeEventListener(REMOTE_BUTTON_CLICK_EVENT, onRemotePress);
  }, [widgets, press]);

  return (
    <div className="relative flex flex-1 items-center justify-center overflow-hidden bg-zinc-950 select-none">
      <div className="absolute top-4 left-1/2 z-50 flex -translate-x-1/2 items-center gap-3 rounded-full border border-white/10 bg-black/50 px-4 py-2 opacity-0 backdrop-blur transition-opacity hover:opacity-100">
        <span className="font-mono text-xs text-zinc-400">PLAYING</span>
        <span className="text-sm font-semibold text-white">{config.name}</span>
        <span className="h-4 w-px bg-white/20" />
        <span className="font-mono text-xs text-zinc-500">Press ESC to exit</span>
      </div>
      <div data-testid="dashboard-stage" className="flex h-screen w-screen shrink-0 items-center justify-center overflow-hidden bg-black">
        <div
          data-testid="dashboard-content"
          className={mergeClassNames('relative transition-all duration-500', contentBoxClasses(config.size))}
        >
          {widgets.map((widget) => {
            const sceneId = linkedScene(widget);
            return (
              <DashboardButton
                key={widget.id}
                widget={widget}
                isActive={sceneId !== null && playingScenes.has(sceneId)}
                onPress={press}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}
