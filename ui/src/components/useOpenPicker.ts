// The one-open-picker rule of a page: opening one drop-down closes whichever was open. A page
// holds one of these; it starts with nothing open and is dropped with the page.
import { useCallback, useMemo, useState } from 'react';

export interface OpenPicker {
  isOpen: (key: string) => boolean;
  /** Opens the picker, or closes it when it is the open one. */
  toggle: (key: string) => void;
  close: () => void;
}

export function useOpenPicker(): OpenPicker {
  const [openKey, setOpenKey] = useState<string | null>(null);
  const toggle = useCallback((key: string) => setOpenKey((current) => (current === key ? null : key)), []);
  const close = useCallback(() => setOpenKey(null), []);
  return useMemo(() => ({ isOpen: (key: string) => openKey === key, toggle, close }), [openKey, toggle, close]);
}
