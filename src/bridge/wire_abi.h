/*
 * The binary interface between the front end and the core library.
 *
 * Shared, unchanged, by the bridge (src/bridge), the stand-in core (simcore) and the tests, so that
 * both sides of every call agree on layouts that the compiler can check. Plain C: the core side is
 * not required to be C++.
 */
#ifndef LUMIVANE_WIRE_ABI_H
#define LUMIVANE_WIRE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* Kinds of a PostedObject. The value always starts at offset 8. */
typedef enum LvPostedKind {
    LV_KIND_NULL = 0,
    LV_KIND_BOOL = 1,
    LV_KIND_INT32 = 2,
    LV_KIND_INT64 = 3,
    LV_KIND_DOUBLE = 4,
    LV_KIND_STRING = 5,
    LV_KIND_ARRAY = 6,
    LV_KIND_TYPED_DATA = 7,
    LV_KIND_EXTERNAL_TYPED_DATA = 8
} LvPostedKind;

/* Element codes of typed lists (kinds 7 and 8). */
typedef enum LvTypedElement {
    LV_TYPED_BYTE_DATA = 0,
    LV_TYPED_INT8 = 1,
    LV_TYPED_UINT8 = 2,
    LV_TYPED_UINT8_CLAMPED = 3,
    LV_TYPED_INT16 = 4,
    LV_TYPED_UINT16 = 5,
    LV_TYPED_INT32 = 6,
    LV_TYPED_UINT32 = 7,
    LV_TYPED_INT64 = 8,
    LV_TYPED_UINT64 = 9,
    LV_TYPED_FLOAT32 = 10,
    LV_TYPED_FLOAT64 = 11
} LvTypedElement;

/* Called with (element count, peer) when a viewed typed list is no longer needed. */
typedef void (*LvReleaseFn)(intptr_t length, void *peer);

typedef struct PostedObject PostedObject;

struct PostedObject
{
    int32_t kind; /* LvPostedKind */
    union {
        bool as_bool;
        int32_t as_int32;
        int64_t as_int64;
        double as_double;
        char *as_string; /* NUL-terminated UTF-8 */
        struct
        {
            int64_t length;
            PostedObject **values;
        } as_array;
        struct
        {
            int32_t type; /* LvTypedElement */
            int64_t length;
            uint8_t *values;
        } as_typed_data;
        struct
        {
            int32_t type;
            int64_t length;
            uint8_t *data;
            void *peer;
            LvReleaseFn release;
        } as_external_typed_data;
    } value;
};

/* A synchronous export returns the address of its result; free_WireSyncReturn releases it. */
typedef PostedObject *WireSyncReturn;

/* Lists handed to the core. The core allocates them (new_*_list_0) and owns them afterwards. */
typedef struct wire_uint_8_list
{
    uint8_t *ptr;
    int32_t len;
} wire_uint_8_list;

typedef struct wire_int_32_list
{
    int32_t *ptr;
    int32_t len;
} wire_int_32_list;

/* The post function the front end hands to the core: deliver obj to the receiver of port.
 * Answers false, without reading obj, when no open port has that id. */
typedef bool (*LvPostFn)(int64_t port, PostedObject *obj);

/* Connection kinds, numbered as the core expects them in peer_get_sessions_count. */
typedef enum LvConnType {
    LV_CONN_DEFAULT = 0,
    LV_CONN_FILE_TRANSFER = 1,
    LV_CONN_VIEW_CAMERA = 2,
    LV_CONN_PORT_FORWARD = 3,
    LV_CONN_RDP = 4,
    LV_CONN_TERMINAL = 5
} LvConnType;

/* A pixel-buffer texture: what the front end registers with session_register_pixelbuffer_texture
 * (its address is the "ptr" argument). The core calls on_frame from its own thread for every
 * frame of the display; rgba is only valid during the call. */
typedef struct LvTextureSink
{
    void *ctx;
    void (*on_frame)(void *ctx, int32_t display, const uint8_t *rgba, int32_t width, int32_t height,
                     int32_t stride);
} LvTextureSink;

/* Exports besides the 235 "wire_" operations. */
typedef wire_uint_8_list *(*LvNewUint8ListFn)(int32_t len);
typedef wire_int_32_list *(*LvNewInt32ListFn)(int32_t len);
typedef void (*LvFreeSyncReturnFn)(WireSyncReturn ptr);
typedef void (*LvStorePostFn)(LvPostFn post);
typedef const uint8_t *(*LvGetRgbaFn)(const char *session_id, int32_t display);

#ifdef __cplusplus
} /* extern "C" */

static_assert(offsetof(PostedObject, kind) == 0, "kind at offset 0");
static_assert(offsetof(PostedObject, value) == 8, "value from offset 8");
static_assert(offsetof(PostedObject, value.as_bool) == 8);
static_assert(offsetof(PostedObject, value.as_int32) == 8);
static_assert(offsetof(PostedObject, value.as_int64) == 8);
static_assert(offsetof(PostedObject, value.as_double) == 8);
static_assert(offsetof(PostedObject, value.as_string) == 8);
static_assert(offsetof(PostedObject, value.as_array.length) == 8);
static_assert(offsetof(PostedObject, value.as_array.values) == 16);
static_assert(offsetof(PostedObject, value.as_typed_data.type) == 8);
static_assert(offsetof(PostedObject, value.as_typed_data.length) == 16);
static_assert(offsetof(PostedObject, value.as_typed_data.values) == 24);
static_assert(offsetof(PostedObject, value.as_external_typed_data.type) == 8);
static_assert(offsetof(PostedObject, value.as_external_typed_data.length) == 16);
static_assert(offsetof(PostedObject, value.as_external_typed_data.data) == 24);
static_assert(offsetof(PostedObject, value.as_external_typed_data.peer) == 32);
static_assert(offsetof(PostedObject, value.as_external_typed_data.release) == 40);
static_assert(offsetof(wire_uint_8_list, ptr) == 0);
static_assert(offsetof(wire_int_32_list, ptr) == 0);
static_assert(sizeof(void *) == 8, "the wire format assumes 64-bit pointers");
#endif

#endif /* LUMIVANE_WIRE_ABI_H */
