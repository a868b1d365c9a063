// Which page of the patch setup is shown: the show frameworks overview or one capability's page.
import type { CapabilityId } from '../../show/projectDocument';

export const PROJECT_SETUP_VIEW = 'project-setup';

export type PatchView = typeof PROJECT_SETUP_VIEW | CapabilityId;
