// The root component: the page's state providers will nest here around the main screen.
import { useEffect } from 'react';
import { announcePageReady } from './bridge/pageReady';

export function AppRoot() {
  useEffect(announcePageReady, []);
  return <main className="flex flex-1 flex-col bg-black text-zinc-200" />;
}
