import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { expect, it } from 'vitest';
import { installFakeBridge } from './test/fakeBridge';

it('mounts into "root", says it is ready and shows no context menu anywhere', async () => {
  installFakeBridge().handle('get_available_hardware', () => []);
  document.body.innerHTML = '<div id="root"></div><input aria-label="probe" />';

  await act(() => import('./main'));
  await waitFor(() => expect(document.documentElement.dataset.pageReady).toBe('true'));
  expect(document.getElementById('root')?.childElementCount).toBeGreaterThan(0);

  for (const target of [document.body, screen.getByLabelText('probe')]) {
    expect(fireEvent.contextMenu(target)).toBe(false);
  }
  // The first import transforms the whole page inside the test; on a busy run that alone can pass
  // the default five seconds.
}, 30_000);
