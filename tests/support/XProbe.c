// tessarin-x-probe: looks at the windows of an X display ($DISPLAY) from outside, for the tests
// and benchmarks that drive the built program under Xvfb.
//
//   tessarin-x-probe find NAME
//       prints "ID X Y WIDTH HEIGHT" of the viewable top-level window titled NAME; exit 1 when
//       there is none
//   tessarin-x-probe grab NAME X Y WIDTH HEIGHT FILE
//       writes that window's pixels in the box (window coordinates) to FILE as a binary PPM
//   tessarin-x-probe first-frame NAME X Y RRGGBB TIMEOUT_MS -- COMMAND [ARGUMENT...]
//       starts COMMAND and waits until a window titled NAME shows the colour at X,Y; prints
//       "first-frame MILLISECONDS RSS_KB START" (the time since the start, the child's resident
//       size then, the start on the monotonic clock in ms) and ends the child; exit 1 when the
//       time-out passed first
//
// Exit 2 on a usage error or when the display cannot be opened.

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Windows come and go while they are looked at; a request on one that has just gone is no error
// of the probe's.
static int IgnoreError(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

// The window's title: _NET_WM_NAME in UTF-8 where it has one (titles outside Latin-1), else
// WM_NAME. The caller frees it with XFree; NULL for none.
static char* WindowTitle(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* value = NULL;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &left, &value) == Success &&
        value != NULL) {
        if (type == utf8 && format == 8)
            return (char*)value;
        XFree(value);
    }
    char* title = NULL;
    return XFetchName(display, window, &title) ? title : NULL;
}

static Window FindWindow(Display* display, const char* name) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = NULL;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    // From the top of the stacking order down.
    for (unsigned int i = count; i-- > 0 && found == 0;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        char* title = WindowTitle(display, children[i]);
        if (title != NULL) {
            if (strcmp(title, name) == 0)
                found = children[i];
            XFree(title);
        }
    }
    if (children != NULL)
        XFree(children);
    return found;
}

static unsigned Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long top = mask >> shift;
    return (unsigned)(value * 255 / top);
}

// The box's pixels as RGB bytes, row by row; NULL when the window cannot be read.
static unsigned char* ReadBox(Display* display, Window window, int x, int y, int width,
                              int height) {
    XImage* image =
        XGetImage(display, window, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (image == NULL)
        return NULL;
    unsigned char* rgb = malloc((size_t)width * (size_t)height * 3);
    if (rgb != NULL) {
        unsigned char* at = rgb;
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                *at++ = (unsigned char)Channel(pixel, image->red_mask);
                *at++ = (unsigned char)Channel(pixel, image->green_mask);
                *at++ = (unsigned char)Channel(pixel, image->blue_mask);
            }
        }
    }
    XDestroyImage(image);
    return rgb;
}

static int Find(Display* display, const char* name) {
    const Window window = FindWindow(display, name);
    if (window == 0)
        return 1;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return 1;
    Window child = 0;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    printf("%lu %d %d %d %d\n", (unsigned long)window, x, y, attributes.width, attributes.height);
    return 0;
}

static int Grab(Display* display, const char* name, int x, int y, int width, int height,
                const char* file) {
    const Window window = FindWindow(display, name);
    unsigned char* rgb = window == 0 ? NULL : ReadBox(display, window, x, y, width, height);
    if (rgb == NULL)
        return 1;
    FILE* out = fopen(file, "wb");
    int result = 1;
    if (out != NULL) {
        fprintf(out, "P6\n%d %d\n255\n", width, height);
        const size_t size = (size_t)width * (size_t)height * 3;
        result = fwrite(rgb, 1, size, out) == size ? 0 : 1;
        if (fclose(out) != 0)
            result = 1;
    }
    free(rgb);
    return result;
}

static double Milliseconds(const struct timespec* since) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - since->tv_sec) * 1000.0 +
           (double)(now.tv_nsec - since->tv_nsec) / 1e6;
}

static long ResidentKilobytes(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* status = fopen(path, "r");
    if (status == NULL)
        return -1;
    char line[256];
    long kilobytes = -1;
    while (fgets(line, sizeof line, status) != NULL) {
        if (sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1)
            break;
    }
    fclose(status);
    return kilobytes;
}

static void EndChild(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 2000; ++i) {
        if (waitpid(child, NULL, WNOHANG) == child)
            return;
        usleep(1000);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

static int FirstFrame(Display* display, const char* name, int x, int y, unsigned colour,
                      long timeoutMs, char** command) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    int result = 1;
    while (Milliseconds(&start) < (double)timeoutMs) {
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "tessarin-x-probe: %s ended before its first frame\n", command[0]);
            return 1;
        }
        const Window window = FindWindow(display, name);
        unsigned char* rgb = window == 0 ? NULL : ReadBox(display, window, x, y, 1, 1);
        if (rgb != NULL) {
            const unsigned seen = (unsigned)rgb[0] << 16 | (unsigned)rgb[1] << 8 | rgb[2];
            free(rgb);
            if (seen == colour) {
                const double elapsed = Milliseconds(&start);
                const double started = (double)start.tv_sec * 1000.0 + (double)start.tv_nsec / 1e6;
                printf("first-frame %.1f %ld %.1f\n", elapsed, ResidentKilobytes(child), started);
                fflush(stdout);
                result = 0;
                break;
            }
        }
        usleep(500);
    }
    if (result != 0)
        fprintf(stderr, "tessarin-x-probe: no first frame of %s within %ld ms\n", name, timeoutMs);
    EndChild(child);
    return result;
}

static int Usage(void) {
    fprintf(stderr,
            "usage: tessarin-x-probe find NAME\n"
            "       tessarin-x-probe grab NAME X Y WIDTH HEIGHT FILE\n"
            "       tessarin-x-probe first-frame NAME X Y RRGGBB TIMEOUT_MS -- COMMAND...\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "tessarin-x-probe: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreError);
    int result = 2;
    if (strcmp(argv[1], "find") == 0 && argc == 3) {
        result = Find(display, argv[2]);
    } else if (strcmp(argv[1], "grab") == 0 && argc == 8) {
        const int width = atoi(argv[5]);
        const int height = atoi(argv[6]);
        if (width > 0 && height > 0)
            result = Grab(display, argv[2], atoi(argv[3]), atoi(argv[4]), width, height, argv[7]);
    } else if (strcmp(argv[1], "first-frame") == 0 && argc > 8 && strcmp(argv[7], "--") == 0) {
        result = FirstFrame(display, argv[2], atoi(argv[3]), atoi(argv[4]),
                            (unsigned)strtoul(argv[5], NULL, 16), atol(argv[6]), argv + 8);
    } else {
        result = Usage();
    }
    XCloseDisplay(display);
    return result;
}
