// The scene a dashboard button starts, if any.
import type { Widget } from '../../show/projectDocument';

/** The button's "linkedNodeId" when it names a scene; null for none, null or an empty text. */
export function linkedScene(widget: Widget): string | null {
  return typeof widget.linkedNodeId === 'string' && widget.linkedNodeId !== '' ? widget.linkedNodeId : null;
}
