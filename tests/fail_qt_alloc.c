/* Preloaded into the tool by a test: once the first picture has been saved,
   every allocation that QtCore asks for fails, as when memory runs out. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_realloc(void *ptr, size_t size);

typedef int (*save_fn)(int, void *, void *, void *, int);

static int armed;

static int from_qtcore(void *caller)
{
    Dl_info info;
    return armed && dladdr(caller, &info) && info.dli_fname && strstr(info.dli_fname, "libQt6Core");
}

void *malloc(size_t size)
{
    if (from_qtcore(__builtin_return_address(0)))
        return NULL;
    return __libc_malloc(size);
}

void *realloc(void *ptr, size_t size)
{
    if (from_qtcore(__builtin_return_address(0)))
        return NULL;
    return __libc_realloc(ptr, size);
}

int FreeImage_SaveToHandle(int fif, void *dib, void *io, void *handle, int flags)
{
    save_fn real = (save_fn)dlsym(RTLD_NEXT, "FreeImage_SaveToHandle");
    int ok = real(fif, dib, io, handle, flags);
    armed = 1;
    return ok;
}
