// Builds the show document from the page's state and writes its saved text form.
import { yieldToPage } from '../lib/yieldToPage';
import { PROJECT_VERSION, type ProjectDocument, type ShowState } from './projectDocument';
import { writeJsonInSlices, type Pause } from './writeJsonInSlices';

/** The document of the given state, its twelve members in saved order. */
export function buildProjectDocument(state: ShowState, savedAt: Date): ProjectDocument {
  return {
    version: PROJECT_VERSION,
    timestamp: savedAt.toISOString(),
    config: state.config,
    patches: state.assignedDevices,
    audioConfig: state.audioConfig,
    lightingConfig: state.lightingConfig,
    oscConfig: state.oscConfig,
    widgets: state.widgets,
    lists: state.lists,
    mediaLibrary: state.mediaLibrary,
    enabledCapabilities: state.enabledCapabilities,
    snappingConfig: state.snappingConfig,
  };
}

/**
 * The saved text: two-space indentation, one member per line, absent members left out, non-finite
 * numbers as null, no byte-order mark and no final newline. JSON.stringify's indented form is
 * exactly that format (the tests hold it to it).
 */
export function serializeProjectDocument(document: ProjectDocument): string {
  return JSON.stringify(document, null, 2);
}

/**
 * The same text, written in slices with the page's other work between them: a save of a large
 * show must not hold the cues of a running scene.
 */
export function serializeProjectDocumentInSlices(document: ProjectDocument, pause: Pause = yieldToPage): Promise<string> {
  return writeJsonInSlices(document, pause);
}
