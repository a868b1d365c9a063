// Store of the dashboard: its configuration, its buttons and its mode.
import {
  createContext,
  useCallback,
  useContext,
  useMemo,
  useState,
  type Dispatch,
  type ReactNode,
  type SetStateAction,
} from 'react';
import { freshDashboardConfig } from '../show/freshShow';
import type { DashboardConfig, Widget } from '../show/projectDocument';

export type DashboardMode = 'play' | string;

export interface DashboardValue {
  config: DashboardConfig;
  /** Merges the given members over the current configuration; the others stay. */
  updateConfig: (changes: Partial<DashboardConfig>) => void;
  widgets: Widget[];
  setWidgets: Dispatch<SetStateAction<Widget[]>>;
  mode: DashboardMode;
  setMode: Dispatch<SetStateAction<DashboardMode>>;
}

const DashboardContext = createContext<DashboardValue | null>(null);

export function DashboardProvider({ children }: { children: ReactNode }) {
  const [config, setConfig] = useState<DashboardConfig>(freshDashboardConfig);
  const [widgets, setWidgets] = useState<Widget[]>([]);
  const [mode, setMode] = useState<DashboardMode>('play');

  // Merging onto the current value, not the rendered one, keeps back-to-back updates.
  const updateConfig = useCallback((changes: Partial<DashboardConfig>) => {
    setConfig((current) => ({ ...current, ...changes }));
  }, []);

  const value = useMemo(
    () => ({ config, updateConfig, widgets, setWidgets, mode, setMode }),
    [config, updateConfig, widgets, mode],
  );
  return <DashboardContext.Provider value={value}>{children}</DashboardContext.Provider>;
}

export function useDashboard(): DashboardValue {
  const value = useContext(DashboardContext);
  if (!value) throw new Error('useDashboard must be used within a DashboardProvider');
  return value;
}
