// A failed command rejects with the backend's message as plain text; anything else thrown on the
// way (a programming error, a transport's Error) is shown by its message. Never reworded.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
