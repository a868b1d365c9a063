import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { HardwareDevice } from '../state/hardwareDevice';
import { DevicePicker, type DevicePickerMember } from './DevicePicker';

const devices: HardwareDevice[] = [
  { id: 'dmx-a', name: 'Interface A', connected: true, type: 'dmx' },
  { id: 'dmx-b', name: 'Interface B', connected: true, type: 'dmx' },
  { id: 'dmx-c', name: 'Interface C', connected: true, type: 'dmx' },
];

function Picker(props: { member?: DevicePickerMember; selectedId?: string | null; devices?: HardwareDevice[]; onChoose?: (id: string | null) => void }) {
  const [isOpen, setIsOpen] = useState(false);
  return (
    <>
      <span id="slot">Slot</span>
      <DevicePicker
        member={props.member ?? 'dmx-output'}
        labelledBy="slot"
        selectedId={props.selectedId ?? null}
        devices={props.devices ?? devices}
        onChoose={props.onChoose ?? (() => {})}
        isOpen={isOpen}
        onToggle={() => setIsOpen((open) => !open)}
        onClose={() => setIsOpen(false)}
      />
    </>
  );
}

const trigger = () => screen.getByRole('button', { name: /^Slot / });

describe('DevicePicker', () => {
  it.each([
    ['audio-output', 'audio-out-9', 'none', [], 'Disconnect'],
    ['dmx-input', 'dmx-gone', 'none', [], 'Disconnect'],
    ['device', 'midi-gone', 'none', [], null],
    ['device', 'dmx-gone', 'some', devices, 'Disconnect Device'],
    ['dmx-output', null, 'some', devices, null],
    ['device', null, 'some', devices, null],
  ] as const)('%s with %j stored and %s offered shows the clearing entry %j', (member, selectedId, _offeredName, offered, disconnectText) => {
    render(<Picker member={member} selectedId={selectedId} devices={[...offered]} />);
    expect(trigger()).toHaveTextContent('None selected');
    fireEvent.click(trigger());
    expect(screen.queryByText('No compatible hardware found.') !== null).toBe(offered.length === 0);
    const disconnect = screen.queryByRole('button', { name: /^Disconnect/ });
    expect(disconnect?.textContent ?? null).toBe(disconnectText);
  });

  it('opens with the keyboard, moves with the arrows, chooses with Enter and closes with Escape', () => {
    const onChoose = vi.fn();
    render(<Picker selectedId="dmx-b" onChoose={onChoose} />);
    expect(trigger()).toHaveTextContent('Interface B');

    trigger().focus();
    fireEvent.keyDown(trigger(), { key: 'ArrowDown' });
    expect(trigger()).toHaveAttribute('aria-expanded', 'true');
    // Focus starts on the chosen device.
    expect(screen.getByRole('option', { name: 'Interface B' })).toHaveFocus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(screen.getByRole('button', { name: 'Disconnect' })).toHaveFocus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(screen.getByRole('option', { name: 'Interface A' })).toHaveFocus();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(screen.getByRole('button', { name: 'Disconnect' })).toHaveFocus();

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(trigger()).toHaveFocus();
    expect(onChoose).not.toHaveBeenCalled();

    fireEvent.click(trigger());
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    // A button's Enter is its click.
    fireEvent.click(document.activeElement!);
    expect(onChoose).toHaveBeenCalledWith('dmx-c');
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(trigger()).toHaveFocus();
  });
});
