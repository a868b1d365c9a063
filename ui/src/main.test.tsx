import { act, fireEvent, screen } from '@testing-library/react';
import { expect, it } from 'vitest';
import { installFakeBridge } from './test/fakeBridge';

it('mounts into "root", says it is ready and shows no context menu anywhere', async () => {
  installFakeBridge().handle('get_available_hardware', () => []);
  document.body.innerHTML = '<div id="root"></div><input aria-label="probe" />';

  await act(() => import('./main'));
  expect(document.documentElement.dataset.pageReady).toBe('true');
  expect(document.getElementById('root')?.childElementCount).toBeGreaterThan(0);

  for (const target of [document.body, screen.getByLabelText('probe')]) {
    expect(fireEvent.contextMenu(target)).toBe(false);
  }
});
