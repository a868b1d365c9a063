import { act, fireEvent, render, screen } from '@testing-library/react';
import { FolderOpen } from 'lucide-react';
import { describe, expect, it, vi } from 'vitest';
import { HeaderMenu } from './HeaderMenu';

function showMenu() {
  const chosen = vi.fn();
  const items = ['Open', 'Save', 'Close'].map((label) => ({ label, icon: FolderOpen, onChoose: () => chosen(label) }));
  render(
    <>
      <HeaderMenu label="File" items={items} />
      <button type="button">elsewhere</button>
    </>,
  );
  return { chosen, button: screen.getByRole('button', { name: 'File' }) };
}

const menu = () => screen.queryByRole('menu', { name: 'File' });
const focused = () => document.activeElement?.textContent;

describe('HeaderMenu by keyboard', () => {
  it.each([['Enter'], [' '], ['ArrowDown']])('opens on %j with the first item focused', (key) => {
    const { button } = showMenu();
    button.focus();
    expect(fireEvent.keyDown(button, { key })).toBe(false);
    expect(menu()).not.toBeNull();
    expect(button).toHaveAttribute('aria-expanded', 'true');
    expect(focused()).toBe('Open');
  });

  it('moves with the arrows, Home and End, wrapping at either end', () => {
    const { button } = showMenu();
    fireEvent.keyDown(button, { key: 'ArrowUp' });
    expect(focused()).toBe('Close');
    const moves: [string, string][] = [
      ['ArrowDown', 'Open'],
      ['ArrowDown', 'Save'],
      ['ArrowUp', 'Open'],
      ['ArrowUp', 'Close'],
      ['Home', 'Open'],
      ['End', 'Close'],
    ];
    for (const [key, expected] of moves) {
      fireEvent.keyDown(document.activeElement as Element, { key });
      expect([key, focused()]).toEqual([key, expected]);
    }
  });

  it('closes on Escape and gives the focus back to the button', () => {
    const { button, chosen } = showMenu();
    fireEvent.keyDown(button, { key: 'Enter' });
    fireEvent.keyDown(document.activeElement as Element, { key: 'Escape' });
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(chosen).not.toHaveBeenCalled();
  });

  it('closes when the focus leaves it, and runs the chosen item', () => {
    const { button, chosen } = showMenu();
    fireEvent.keyDown(button, { key: 'ArrowDown' });
    act(() => screen.getByRole('button', { name: 'elsewhere' }).focus());
    expect(menu()).toBeNull();

    fireEvent.keyDown(button, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement as Element, { key: 'ArrowDown' });
    fireEvent.click(document.activeElement as Element);
    expect(chosen).toHaveBeenCalledWith('Save');
    expect(menu()).toBeNull();
  });
});
