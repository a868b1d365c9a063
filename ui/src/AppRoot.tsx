// The root component: the page's state providers around the main screen, and the page's word to
// the native side that it is ready.
import { useEffect } from 'react';
import { AppProviders } from './AppProviders';
import { announcePageReady } from './bridge/pageReady';
import { AppShell } from './screens/AppShell';

export function AppRoot() {
  useEffect(announcePageReady, []);
  return (
    <AppProviders>
      <AppShell />
    </AppProviders>
  );
}
