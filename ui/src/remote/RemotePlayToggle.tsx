// Stand-in for the remote-play switch of the header until remote play lands; it draws nothing.
export function RemotePlayToggle() {
  return null;
}
