// The lighting page's chooser of what the DMX output does where the timeline has no DMX cue:
// black out, or hold the last values.
import { DropdownEntry, Dropdown } from '../../components/Dropdown';
import type { EmptyTimelineBehavior } from '../../show/projectDocument';

const CHOICES: readonly { behavior: EmptyTimelineBehavior; text: string }[] = [
  { behavior: 'blackout', text: 'Blackout' },
  { behavior: 'last_value', text: 'Hold Last' },
];

export interface EmptyTimelineChooserProps {
  /** A stored value other than "last_value" shows as blackout. */
  behavior: string;
  onChoose: (behavior: EmptyTimelineBehavior) => void;
  isOpen: boolean;
  onToggle: () => void;
  onClose: () => void;
  labelledBy?: string;
}

export function EmptyTimelineChooser({ behavior, onChoose, isOpen, onToggle, onClose, labelledBy }: EmptyTimelineChooserProps) {
  const shown: EmptyTimelineBehavior = behavior === 'last_value' ? 'last_value' : 'blackout';
  const shownText = CHOICES.find((choice) => choice.behavior === shown)?.text;
  return (
    <Dropdown
      isOpen={isOpen}
      onToggle={onToggle}
      onClose={onClose}
      accent="purple"
      labelledBy={labelledBy}
      value={<span className="truncate">{shownText}</span>}
    >
      <ul role="listbox" aria-labelledby={labelledBy}>
        {CHOICES.map((choice) => (
          <DropdownEntry
            key={choice.behavior}
            label={choice.text}
            isChosen={choice.behavior === shown}
            accent="purple"
            onChoose={() => {
              onChoose(choice.behavior);
              onClose();
            }}
          />
        ))}
      </ul>
    </Dropdown>
  );
}
