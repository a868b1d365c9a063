// Store of the show as a file: which document is open, the recent shows, whether the show changed
// since it was opened or saved, and the operations that open and save it. Also holds the two show
// parts no other store owns (media library, snapping preferences), starts the audio warm-up after
// each open, holds the unsaved-changes question while a screen shows it, and keeps the show for a
// page that comes back after its web process ended.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { callCommand } from '../bridge/callCommand';
import { chooseProjectSavePath, chooseShowToOpen, showErrorMessage } from '../bridge/frameworkDialogs';
import { applyProjectDocument } from '../show/applyProjectDocument';
import { projectComparisonText } from '../show/comparisonText';
import { freshSnappingConfig } from '../show/freshShow';
import type { MediaItem, ShowState, SnappingConfig } from '../show/projectDocument';
import { buildProjectDocument, serializeProjectDocument } from '../show/serializeProjectDocument';
import { useDashboard } from './DashboardProvider';
import { pushRecentFile, readRecentFiles, writeRecentFiles } from './recentFiles';
import { useProjectShortcuts } from './useProjectShortcuts';
import { useSceneManager } from './SceneManagerProvider';
import { useSetupManager } from './SetupManagerProvider';
import { dropShowSnapshotOnUnload, readShowSnapshot, writeShowSnapshot } from './showSnapshot';
import { soundFileFailureMessage, warmAudioCache, withWaveform, type Waveform } from './warmAudioCache';

/** The operator's answer to the unsaved-changes question. */
export type UnsavedChangesAnswer = 'save' | 'discard' | 'cancel';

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
  /**
   * True at once when nothing would be lost; else asks the unsaved-changes question and answers
   * whether the caller may go on (after saving when the operator chose "Save").
   */
  confirmDiscardChanges: () => Promise<boolean>;
  /** The unsaved-changes question waits for `answerQuestion`. */
  isQuestionShown: boolean;
  answerQuestion: (answer: UnsavedChangesAnswer) => void;
  /** This page took over the show of a page whose web process ended. */
  wasRestored: boolean;
}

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
  // Read once: what an ended page left to bring back.
  const [restored] = useState(() => readShowSnapshot(sessionStorage));

  const showState = useMemo<ShowState>(
    () => ({ config, assignedDevices, audioConfig, lightingConfig, oscConfig, enabledCapabilities, snappingConfig, widgets, lists, mediaLibrary }),
    [config, assignedDevices, audioConfig, lightingConfig, oscConfig, enabledCapabilities, snappingConfig, widgets, lists, mediaLibrary],
  );
  const comparisonText = useMemo(() => projectComparisonText(showState), [showState]);
  // The first text computed is the start's baseline.
  const [baseline, setBaseline] = useState(comparisonText);
  const isDirty = comparisonText !== baseline;
  // Bumped with each document applied: the baseline is the state that document rendered as.
  const [appliedDocuments, setAppliedDocuments] = useState(0);

  // The operations are asynchronous and outlive the render that started them: they read the state
  // as it stands now, not as it stood when they began.
  const latest = useRef({ showState, comparisonText, isDirty });
  useLayoutEffect(() => {
    latest.current = { showState, comparisonText, isDirty };
  });
  // File and recent list change inside one operation and are read again before the next render.
  const session = useRef({ currentFile: null as string | null, recentFiles });
  const pendingAnswer = useRef<((outcome: QuestionOutcome) => void) | null>(null);
  // Counts opens, so that a late word about an earlier show's files is not shown over a newer one.
  const opens = useRef(0);

  useEffect(() => {
    if (appliedDocuments > 0) setBaseline(latest.current.comparisonText);
  }, [appliedDocuments]);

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
        await callCommand('save_project_file', { path, contents: documentText(saved) });
      } catch (error) {
        // The show stays dirty, so the question comes again before the next open; the operator
        // must know the show on disk is not the one on screen.
        console.error('Failed to save project:', error);
        await showErrorMessage(describeSaveError(error));
        return false;
      }
      rememberFile(path);
      // The baseline is what went into the file: a change that landed during the write stays unsaved.
      setBaseline(projectComparisonText(saved));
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
        pendingAnswer.current?.('superseded');
        pendingAnswer.current = resolve;
        setIsQuestionShown(true);
      }),
    [],
  );

  const answerQuestion = useCallback((answer: UnsavedChangesAnswer) => {
    const resolve = pendingAnswer.current;
    pendingAnswer.current = null;
    setIsQuestionShown(false);
    resolve?.(answer);
  }, []);

  const confirmDiscardChanges = useCallback(async (): Promise<boolean> => {
    if (!latest.current.isDirty && !pendingAnswer.current) return true;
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

  const storeWaveform = useCallback(
    (item: MediaItem, waveform: Waveform) => setMediaLibrary((library) => withWaveform(library, item, waveform)),
    [],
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
        next = applyProjectDocument(JSON.parse(text), latest.current.showState);
      } catch (error) {
        return failOpen(error);
      }
      applyShowState(next);
      setAppliedDocuments((count) => count + 1);
      rememberFile(path);
      const open = ++opens.current;
      void warmAudioCache(next.mediaLibrary, storeWaveform).then((failures) => {
        if (failures.length > 0 && open === opens.current) return showErrorMessage(soundFileFailureMessage(failures));
      });
      return true;
    },
    [confirmDiscardChanges, failOpen, applyShowState, rememberFile, storeWaveform],
  );

  // The page before this one ended without unloading: its show, file and changes come back. The
  // native cache still holds the sound files; the analyses only bring the waveforms back.
  useEffect(() => {
    if (restored === null) return;
    // Once, at mount: the show lives in the outer stores, which only their setters can fill.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    applyShowState(restored.show);
    if (restored.currentFile !== null) {
      session.current = { ...session.current, currentFile: restored.currentFile };
      setCurrentFile(restored.currentFile);
    }
    if (restored.baseline === null) setAppliedDocuments((count) => count + 1);
    else setBaseline(restored.baseline);
    void warmAudioCache(restored.show.mediaLibrary, storeWaveform);
  }, [restored, applyShowState, storeWaveform]);

  // The first pass renders the fresh page, not yet the show brought back: that must not replace it.
  const snapshotTaken = useRef(restored === null);
  useEffect(() => {
    if (!snapshotTaken.current) {
      snapshotTaken.current = true;
      return;
    }
    writeShowSnapshot(sessionStorage, { currentFile, show: showState, baseline: isDirty ? baseline : null });
  }, [currentFile, showState, baseline, isDirty]);
  useEffect(() => dropShowSnapshotOnUnload(sessionStorage), []);

  useProjectShortcuts({ loadProject, saveProject, saveProjectAs });

  const wasRestored = restored !== null;
  const value = useMemo(
    () => ({
      currentFile,
      recentFiles,
      isDirty,
      mediaLibrary,
      snappingConfig,
      loadProject,
      saveProject,
      saveProjectAs,
      getFullProjectStr,
      confirmDiscardChanges,
      isQuestionShown,
      answerQuestion,
      wasRestored,
    }),
    [
      currentFile,
      recentFiles,
      isDirty,
      mediaLibrary,
      snappingConfig,
      loadProject,
      saveProject,
      saveProjectAs,
      getFullProjectStr,
      confirmDiscardChanges,
      isQuestionShown,
      answerQuestion,
      wasRestored,
    ],
  );
  return <ProjectContext.Provider value={value}>{children}</ProjectContext.Provider>;
}

export function useProject(): ProjectValue {
  const value = useContext(ProjectContext);
  if (!value) throw new Error('useProject must be used within a ProjectProvider');
  return value;
}
