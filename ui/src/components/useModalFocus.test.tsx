import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useModalFocus } from './useModalFocus';

function Modal({ name, focusSecond = false }: { name: string; focusSecond?: boolean }) {
  const second = useRef<HTMLButtonElement>(null);
  const ref = useModalFocus<HTMLDivElement>(focusSecond ? second : undefined);
  return (
    <div ref={ref} tabIndex={-1} role="dialog" aria-label={name}>
      <button type="button">{name} one</button>
      <button ref={second} type="button">
        {name} two
      </button>
      <button type="button" disabled>
        {name} off
      </button>
      <input aria-label={`${name} field`} />
    </div>
  );
}

const pressedBehind = vi.fn();
const keyBehind = vi.fn();

/** A button behind the modals; "lower" comes before "upper" in the document, so it is painted under it. */
function Page({ lower = false, upper = false }: { lower?: boolean; upper?: boolean }) {
  return (
    <>
      <button type="button" onClick={pressedBehind} onKeyDown={keyBehind}>
        Behind
      </button>
      {lower && <Modal name="lower" focusSecond />}
      {upper && <Modal name="upper" />}
    </>
  );
}

const focused = () => document.activeElement;
const named = (name: string) => screen.getByRole('button', { name });

beforeEach(() => {
  pressedBehind.mockReset();
  keyBehind.mockReset();
});

it('takes the focus, keeps Tab and Shift+Tab inside, and gives the focus back on closing', async () => {
  const user = userEvent.setup();
  const view = render(<Page />);
  named('Behind').focus();
  view.rerender(<Page upper />);
  expect(focused()).toBe(screen.getByRole('dialog', { name: 'upper' }));

  const stops: string[] = [];
  for (let press = 0; press < 4; press += 1) {
    await user.tab();
    stops.push(focused()?.textContent || focused()?.getAttribute('aria-label') || '');
  }
  expect(stops).toEqual(['upper one', 'upper two', 'upper field', 'upper one']);
  await user.tab({ shift: true });
  expect(focused()).toBe(screen.getByRole('textbox', { name: 'upper field' }));

  view.rerender(<Page />);
  expect(focused()).toBe(named('Behind'));
});

it('lets no key reach an element behind it, while the window still hears keys aimed at the modal', async () => {
  const user = userEvent.setup();
  const windowKeys = vi.fn();
  window.addEventListener('keydown', windowKeys);
  render(<Page upper />);
  named('Behind').focus();
  expect(screen.getByRole('dialog', { name: 'upper' })).toContainElement(focused() as HTMLElement);

  for (const key of ['Enter', ' ']) fireEvent.keyDown(named('Behind'), { key });
  await user.keyboard('{Enter}[Space]');
  expect(keyBehind).not.toHaveBeenCalled();
  expect(pressedBehind).not.toHaveBeenCalled();
  expect(windowKeys).toHaveBeenCalledTimes(2);
  window.removeEventListener('keydown', windowKeys);
});

describe('stacked modals', () => {
  it('leaves the focus in the front modal when one is shown under it, and gives it there when uncovered', () => {
    const view = render(<Page upper />);
    named('upper one').focus();
    view.rerender(<Page lower upper />);
    expect(focused()).toBe(named('upper one'));
    view.rerender(<Page lower />);
    expect(focused()).toBe(named('lower two'));
    view.rerender(<Page />);
    expect(focused()).toBe(document.body);
  });

  it('gives the focus back inside the modal it covered', () => {
    const view = render(<Page lower />);
    screen.getByRole('textbox', { name: 'lower field' }).focus();
    view.rerender(<Page lower upper />);
    expect(focused()).toBe(screen.getByRole('dialog', { name: 'upper' }));
    view.rerender(<Page lower />);
    expect(focused()).toBe(screen.getByRole('textbox', { name: 'lower field' }));
  });
});
