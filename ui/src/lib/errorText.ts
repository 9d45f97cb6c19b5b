// A failed command rejects with the backend's message as plain text; views show it unchanged.
// Anything else that lands in a catch (a programming error) is shown by its message.

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
