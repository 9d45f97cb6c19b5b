/* A small X client for the end-to-end tests: finds the program's window by its class and either
 * describes it or asks it to close, as a window manager's close button would (WM_DELETE_WINDOW).
 *
 * Usage: x11_window info <class>    prints {"title":…,"width":…,"height":…} of the viewable window
 *        x11_window close <class>   sends WM_DELETE_WINDOW to it
 * Exit: 0 done, 2 no such window (yet), 1 the display cannot be opened. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

/* A small command-line tool that finds a top-level X window by its WM_CLASS class and either
   prints its title and size as JSON or asks it to close. main checks the arguments and opens the
   default display. find_window then picks the first viewable matching window. describe or
   ask_to_close acts on that window, and the display is closed on every path after it opens. */
static int has_class(Display* display, Window window, const char* wanted) {
  XClassHint hint;
  if (!XGetClassHint(display, window, &hint)) return 0;
  /* A class hint may lack res_class, so a null counts as no match; only the class part is
     compared, never res_name. */
  int same = hint.res_class && strcmp(hint.res_class, wanted) == 0;
  XFree(hint.res_name);
  XFree(hint.res_class);
  return same;
}

static Window find_window(Display* display, const char* wanted) {
  Window root_return, parent, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  /* Only the root's direct children are examined, and the first viewable match in the returned
     order wins. */
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
    return 0;
  }
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(display, children[i], &attrs) && attrs.map_state == IsViewable &&
        has_class(display, children[i], wanted)) {
      found = children[i];
    }
  }
  if (children) XFree(children);
  return found;
}

static void print_json_string(const char* text) {
  putchar('"');
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    if (*p == '"' || *p == '\\') {
      printf("\\%c", *p);
    } else if (*p < 0x20) {
      printf("\\u%04x", *p);
    } else {
      putchar(*p);
    }
  }
  putchar('"');
}

static int describe(Display* display, Window window) {
  XWindowAttributes attrs;
  XGetWindowAttributes(display, window, &attrs);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* name = NULL;
  /* Asks for up to 1024 32-bit units of _NET_WM_NAME typed UTF8_STRING; if none comes back, name
     stays NULL and the title prints empty. */
  XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &items, &after,
                     &name);
  printf("{\"title\":");
  print_json_string(name ? (const char*)name : "");
  printf(",\"width\":%d,\"height\":%d}\n", attrs.width, attrs.height);
  if (name) XFree(name);
  return 0;
}

static int ask_to_close(Display* display, Window window) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  /* Flushes the send before the display is closed, so the request is not lost when the program
     exits. */
  XSync(display, False);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "info") != 0 && strcmp(argv[1], "close") != 0)) {
    fprintf(stderr, "usage: x11_window info|close <class>\n");
    return 1;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x11_window: cannot open the display\n");
    return 1;
  }
  Window window = find_window(display, argv[2]);
  int rc = 2;
  /* rc stays 2 when no window matched, letting a caller retry until the window appears. */
  if (window) rc = strcmp(argv[1], "info") == 0 ? describe(display, window) : ask_to_close(display, window);
  XCloseDisplay(display);
  return rc;
}
