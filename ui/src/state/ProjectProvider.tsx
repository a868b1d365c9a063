// Store of the show as a file: which document is open, the recent shows, whether the show changed
// since it was opened or saved, and the operations that open and save it. Also holds the two show
// parts no other store owns (media library, snapping preferences), starts the audio warm-up after
// each open, and asks the unsaved-changes question before an open would drop changes.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { callCommand } from '../bridge/callCommand';
import { chooseProjectSavePath, chooseShowToOpen, showErrorMessage } from '../bridge/frameworkDialogs';
import { UnsavedChangesModal, type UnsavedChangesAnswer } from '../components/UnsavedChangesModal';
import { yieldToPage } from '../lib/yieldToPage';
import { applyProjectDocument } from '../show/applyProjectDocument';
import { sameComparisonText } from '../show/comparisonText';
import { freshSnappingConfig } from '../show/freshShow';
import { parseJsonInSlices } from '../show/parseJsonInSlices';
import type { MediaItem, ShowState, SnappingConfig } from '../show/projectDocument';
import { buildProjectDocument, serializeProjectDocument, serializeProjectDocumentInSlices } from '../show/serializeProjectDocument';
import { useDashboard } from './DashboardProvider';
import { pushRecentFile, readRecentFiles, writeRecentFiles } from './recentFiles';
import { useProjectShortcuts } from './useProjectShortcuts';
import { useSceneManager } from './SceneManagerProvider';
import { useSetupManager } from './SetupManagerProvider';
import { warmAudioCache, withWaveform } from './warmAudioCache';

export interface ProjectValue {
  /** Path of the open document; null until the first open or save. */
  currentFile: string | null;
  /** Newest first, at most five, no path twice. */
  recentFiles: string[];
  /** The show differs from what was last opened or saved. */
  isDirty: boolean;
  mediaLibrary: MediaItem[];
  snappingConfig: SnappingConfig;
  /** Opens a play show (asking for one when no path is given); true when a show was opened. */
  loadProject: (path?: string) => Promise<boolean>;
  /** Saves into the open design project, or asks for a new one; true when saved. */
  saveProject: () => Promise<boolean>;
  /** Asks for a design-project path and saves there; true when saved. */
  saveProjectAs: () => Promise<boolean>;
  /** The show document text of the current state. */
  getFullProjectStr: () => string;
}

/** How long after an open the baseline is taken, so that quickly answered waveforms count as opened. */
export const OPEN_BASELINE_DELAY_MS = 100;

/** What an open that was waiting for the question gets when a newer open takes the question over. */
type QuestionOutcome = UnsavedChangesAnswer | 'superseded';

const ProjectContext = createContext<ProjectValue | null>(null);

/** The error part of the open-failure message: a native text as it is, an exception as "Name: message". */
export function describeOpenError(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  if (typeof error === 'string') return error;
  return JSON.stringify(error) ?? String(error);
}

/** The save-failure message: the native text already says that the save failed and why. */
export function describeSaveError(error: unknown): string {
  return typeof error === 'string' ? error : `Failed to save project: ${describeOpenError(error)}`;
}

function documentText(state: ShowState): string {
  return serializeProjectDocument(buildProjectDocument(state, new Date()));
}

export function ProjectProvider({ children }: { children: ReactNode }) {
  const {
    enabledCapabilities,
    setEnabledCapabilities,
    assignedDevices,
    setAssignedDevices,
    audioConfig,
    setAudioConfig,
    lightingConfig,
    setLightingConfig,
    oscConfig,
    setOscConfig,
  } = useSetupManager();
  const { lists, setLists } = useSceneManager();
  const { config, updateConfig, widgets, setWidgets } = useDashboard();

  const [currentFile, setCurrentFile] = useState<string | null>(null);
  const [recentFiles, setRecentFiles] = useState<string[]>(() => readRecentFiles(localStorage));
  const [mediaLibrary, setMediaLibrary] = useState<MediaItem[]>([]);
  const [snappingConfig, setSnappingConfig] = useState<SnappingConfig>(freshSnappingConfig);
  const [isQuestionShown, setIsQuestionShown] = useState(false);

  const showState = useMemo<ShowState>(
    () => ({ config, assignedDevices, audioConfig, lightingConfig, oscConfig, enabledCapabilities, snappingConfig, widgets, lists, mediaLibrary }),
    [config, assignedDevices, audioConfig, lightingConfig, oscConfig, enabledCapabilities, snappingConfig, widgets, lists, mediaLibrary],
  );
  // The baseline is kept as the state it was taken of and compared part by part: writing the
  // comparison text of a show with its waveforms at every change would hold the page for a long
  // time. The start's state is the first baseline.
  const [baseline, setBaseline] = useState(showState);
  const isDirty = useMemo(() => !sameComparisonText(showState, baseline), [showState, baseline]);

  // The operations are asynchronous and outlive the render that started them: they read the state
  // as it stands now, not as it stood when they began.
  const latest = useRef({ showState, isDirty });
  useLayoutEffect(() => {
    latest.current = { showState, isDirty };
  });
  // File and recent list change inside one operation and are read again before the next render.
  const session = useRef({ currentFile: null as string | null, recentFiles });
  const answerQuestion = useRef<((outcome: QuestionOutcome) => void) | null>(null);
  const baselineTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(baselineTimer.current), []);

  const rememberFile = useCallback((path: string) => {
    const nextRecent = pushRecentFile(session.current.recentFiles, path);
    session.current = { currentFile: path, recentFiles: nextRecent };
    setCurrentFile(path);
    setRecentFiles(nextRecent);
    writeRecentFiles(localStorage, nextRecent);
  }, []);

  const getFullProjectStr = useCallback(() => documentText(latest.current.showState), []);

  const saveToPath = useCallback(
    async (path: string): Promise<boolean> => {
      const saved = latest.current.showState;
      try {
        const contents = await serializeProjectDocumentInSlices(buildProjectDocument(saved, new Date()));
        await callCommand('save_project_file', { path, contents });
      } catch (error) {
        // The show stays dirty, so the question comes again before the next open; the operator
        // must know the show on disk is not the one on screen.
        console.error('Failed to save project:', error);
        await showErrorMessage(describeSaveError(error));
        return false;
      }
      rememberFile(path);
      // The baseline is what went into the file: a change that landed during the write stays unsaved.
      setBaseline(saved);
      return true;
    },
    [rememberFile],
  );

  const saveProjectAs = useCallback(async (): Promise<boolean> => {
    let path: string | null;
    try {
      path = await chooseProjectSavePath();
    } catch (error) {
      console.error('Save dialog failed:', error);
      return false;
    }
    return path === null ? false : saveToPath(path);
  }, [saveToPath]);

  const saveProject = useCallback(async (): Promise<boolean> => {
    const file = session.current.currentFile;
    // A play show is never overwritten by a plain save: it becomes a design project instead.
    return file?.endsWith('.pelmd') ? saveToPath(file) : saveProjectAs();
  }, [saveToPath, saveProjectAs]);

  const askQuestion = useCallback(
    () =>
      new Promise<QuestionOutcome>((resolve) => {
        // A newer open takes the question over; the open that was waiting for it does not happen.
        answerQuestion.current?.('superseded');
        answerQuestion.current = resolve;
        setIsQuestionShown(true);
      }),
    [],
  );

  const onQuestionAnswer = useCallback((answer: UnsavedChangesAnswer) => {
    const resolve = answerQuestion.current;
    answerQuestion.current = null;
    setIsQuestionShown(false);
    resolve?.(answer);
  }, []);

  const confirmDiscardChanges = useCallback(async (): Promise<boolean> => {
    if (!latest.current.isDirty && !answerQuestion.current) return true;
    const outcome = await askQuestion();
    if (outcome === 'cancel' || outcome === 'superseded') return false;
    if (outcome === 'discard') return true;
    // "Save" writes into the open file whatever its kind: the operator asked to keep these changes there.
    const file = session.current.currentFile;
    return file === null ? saveProjectAs() : saveToPath(file);
  }, [askQuestion, saveProjectAs, saveToPath]);

  const applyShowState = useCallback(
    (next: ShowState) => {
      updateConfig(next.config);
      setAssignedDevices(next.assignedDevices);
      setAudioConfig(next.audioConfig);
      setLightingConfig(next.lightingConfig);
      setOscConfig(next.oscConfig);
      setEnabledCapabilities(next.enabledCapabilities);
      setSnappingConfig(next.snappingConfig);
      setLists(next.lists);
      setWidgets(next.widgets);
      setMediaLibrary(next.mediaLibrary);
    },
    [updateConfig, setAssignedDevices, setAudioConfig, setLightingConfig, setOscConfig, setEnabledCapabilities, setLists, setWidgets],
  );

  const failOpen = useCallback(async (error: unknown): Promise<false> => {
    console.error('Failed to open project:', error);
    await showErrorMessage(`Failed to open project: ${describeOpenError(error)}`);
    return false;
  }, []);

  const loadProject = useCallback(
    async (givenPath?: string): Promise<boolean> => {
      if (!(await confirmDiscardChanges())) return false;
      // Only a non-empty text is a path: a handler that passes its click event along still asks.
      let path = typeof givenPath === 'string' && givenPath !== '' ? givenPath : null;
      if (path === null) {
        try {
          path = await chooseShowToOpen();
        } catch (error) {
          return failOpen(error);
        }
        if (path === null) return false;
      }
      let next: ShowState;
      try {
        const text = await callCommand('load_project_file', { path });
        if (typeof text !== 'string') throw new TypeError(`The file command answered ${JSON.stringify(text)}`);
        // Read in slices: a show with its waveforms can be tens of megabytes, and a running scene's
        // cues must not wait for it.
        const document = await parseJsonInSlices(text, yieldToPage);
        next = applyProjectDocument(document, latest.current.showState);
      } catch (error) {
        return failOpen(error);
      }
      applyShowState(next);
      // At once too: compared with the show before it, an opened show that shares no part with it
      // would be walked through whole, waveforms and all, at every change until the baseline below.
      setBaseline(next);
      rememberFile(path);
      warmAudioCache(next.mediaLibrary, (item, waveform) => setMediaLibrary((library) => withWaveform(library, item, waveform)));
      // Waveforms that come back quickly belong to the opened show, not to the operator's changes.
      clearTimeout(baselineTimer.current);
      baselineTimer.current = setTimeout(() => setBaseline(latest.current.showState), OPEN_BASELINE_DELAY_MS);
      return true;
    },
    [confirmDiscardChanges, failOpen, applyShowState, rememberFile],
  );

  useProjectShortcuts({ loadProject, saveProject, saveProjectAs });

  const value = useMemo(
    () => ({ currentFile, recentFiles, isDirty, mediaLibrary, snappingConfig, loadProject, saveProject, saveProjectAs, getFullProjectStr }),
    [currentFile, recentFiles, isDirty, mediaLibrary, snappingConfig, loadProject, saveProject, saveProjectAs, getFullProjectStr],
  );
  return (
    <ProjectContext.Provider value={value}>
      {children}
      {isQuestionShown && <UnsavedChangesModal onAnswer={onQuestionAnswer} />}
    </ProjectContext.Provider>
  );
}

export function useProject(): ProjectValue {
  const value = useContext(ProjectContext);
  if (!value) throw new Error('useProject must be used within a ProjectProvider');
  return value;
}
