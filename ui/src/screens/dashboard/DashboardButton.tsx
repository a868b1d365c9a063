// One trigger button of the play surface, placed in percent of the dashboard's content box.
import { Play } from 'lucide-react';
import { mergeClassNames } from '../../lib/mergeClassNames';
import type { Widget } from '../../show/projectDocument';
import { buttonColorClasses } from './buttonLook';
import { linkedScene } from './linkedScene';

const DEFAULT_SIZE_PERCENT = 10;

function percent(value: number | undefined, fallback: number): string {
  return `${value ?? fallback}%`;
}

interface DashboardButtonProps {
  widget: Widget;
  isActive: boolean;
  onPress: (widget: Widget) => void;
}

export function DashboardButton({ widget, isActive, onPress }: DashboardButtonProps) {
  const label = widget.label || 'Button';
  return (
    <div
      className="absolute"
      style={{
        left: percent(widget.x, 0),
        top: percent(widget.y, 0),
        width: percent(widget.width, DEFAULT_SIZE_PERCENT),
        height: percent(widget.height, DEFAULT_SIZE_PERCENT),
      }}
    >
      <button
        type="button"
        data-active={isActive}
        onClick={() => onPress(widget)}
        className={mergeClassNames(
          'flex h-full w-full flex-col items-center justify-center rounded p-2 shadow-xl transition-all active:scale-95',
          // Space starts the focused button's scene: the operator must see which one that is.
          'focus-visible:ring-4 focus-visible:ring-cyan-300 focus-visible:ring-offset-2 focus-visible:ring-offset-black',
          buttonColorClasses(widget.color, isActive),
          isActive && 'outline-4 outline-white/50',
        )}
      >
        {linkedScene(widget) !== null && (
          <Play aria-hidden="true" className="h-1/3 w-1/3 shrink-0 opacity-50" />
        )}
        <span className="text-[10px] leading-tight text-center font-semibold tracking-wider break-words uppercase sm:text-xs">
          {label}
        </span>
      </button>
    </div>
  );
}
