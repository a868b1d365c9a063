// The dashboard as the main screen shows it: the play surface once the dashboard is set up, the
// new-dashboard form before.
import { useDashboard } from '../../state/DashboardProvider';
import { DashboardCanvas } from './DashboardCanvas';
import { NewDashboardForm } from './NewDashboardForm';

export function DashboardView() {
  const { config } = useDashboard();
  return config.isInitialized === true ? <DashboardCanvas /> : <NewDashboardForm />;
}
