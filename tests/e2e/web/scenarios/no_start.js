// A page that never reports its start: the smoke watchdog ends the application.
export default function () {
  return new Promise(() => {});
}
