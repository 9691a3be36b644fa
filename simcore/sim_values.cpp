// Values crossing the wire on the core's side: lists the front end passes in, and the
// PostedObject trees the core posts and returns.

#include "sim_core.h"
#include "sim_dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lvsim {

namespace {

PostedObject *make(int32_t kind)
{
    auto *obj = new PostedObject;
    // Zeroing the whole object lets a bare kind stand on its own: a string gets a null pointer and
    // an array gets length 0 with null values, both of which freePosted accepts.
    std::memset(obj, 0, sizeof(*obj));
    obj->kind = kind;
    return obj;
}

PostedObject *makeString(const std::string &s)
{
    PostedObject *obj = make(LV_KIND_STRING);
    // Allocated with malloc because freePosted releases it with free. The extra byte holds the
    // terminator that c_str() supplies.
    obj->value.as_string = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(obj->value.as_string, s.c_str(), s.size() + 1);
    return obj;
}

PostedObject *makeInt(int64_t v)
{
    // The smallest kind that fits is posted: 2147483647 goes out as INT32, 2147483648 as INT64.
    if (v >= INT32_MIN && v <= INT32_MAX) {
        PostedObject *obj = make(LV_KIND_INT32);
        obj->value.as_int32 = int32_t(v);
        return obj;
    }
    PostedObject *obj = make(LV_KIND_INT64);
    obj->value.as_int64 = v;
    return obj;
}

// Unlike makeInt, the kind does not depend on the size of the value, so a result declared 64-bit
// is posted as INT64 even when it is 5.
PostedObject *makeInt64(int64_t v)
{
    PostedObject *obj = make(LV_KIND_INT64);
    obj->value.as_int64 = v;
    return obj;
}

} // namespace

// The new object takes over the item pointers, since freePosted later frees each of them along
// with the array. Callers must not free or reuse the items.
PostedObject *encodeList(std::vector<PostedObject *> items)
{
    PostedObject *obj = make(LV_KIND_ARRAY);
    obj->value.as_array.length = int64_t(items.size());
    obj->value.as_array.values = new PostedObject *[items.size() ? items.size() : 1];
    for (size_t i = 0; i < items.size(); ++i)
        obj->value.as_array.values[i] = items[i];
    return obj;
}

namespace {

PostedObject *makeInt32List(const json &v)
{
    PostedObject *obj = make(LV_KIND_TYPED_DATA);
    obj->value.as_typed_data.type = LV_TYPED_INT32;
    obj->value.as_typed_data.length = int64_t(v.size());
    // The spare byte keeps the request above zero for an empty list, where malloc could otherwise
    // return null.
    auto *data = static_cast<int32_t *>(std::malloc(v.size() * sizeof(int32_t) + 1));
    // An element that is not a number becomes 0 instead of being dropped, so positions hold: [1,
    // "x", 3] is sent as 1, 0, 3.
    for (size_t i = 0; i < v.size(); ++i)
        data[i] = v[i].is_number() ? v[i].get<int32_t>() : 0;
    obj->value.as_typed_data.values = reinterpret_cast<uint8_t *>(data);
    return obj;
}

std::string hex2(uint8_t b)
{
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", b);
    return buf;
}

} // namespace

PostedObject *encodeGeneric(const json &v)
{
    switch (v.type()) {
    case json::value_t::null:
        return make(LV_KIND_NULL);
    case json::value_t::boolean: {
        PostedObject *obj = make(LV_KIND_BOOL);
        obj->value.as_bool = v.get<bool>();
        return obj;
    }
    case json::value_t::number_integer:
        return makeInt(v.get<int64_t>());
    case json::value_t::number_unsigned:
        return makeInt(int64_t(v.get<uint64_t>()));
    case json::value_t::number_float: {
        PostedObject *obj = make(LV_KIND_DOUBLE);
        obj->value.as_double = v.get<double>();
        return obj;
    }
    case json::value_t::string:
        return makeString(v.get<std::string>());
    case json::value_t::array: {
        std::vector<PostedObject *> items;
        for (const auto &e : v)
            items.push_back(encodeGeneric(e));
        return encodeList(std::move(items));
    }
    case json::value_t::object:
        // Shapes tests use to send what a normal answer never holds.
        if (v.contains("int32list"))
            return makeInt32List(v["int32list"]);
        if (v.contains("kind"))
            return make(v["kind"].get<int32_t>());
        // Any other object travels as its JSON text in a string.
        return makeString(v.dump());
    default:
        return make(LV_KIND_NULL);
    }
}

// The declared result type decides the kind where the JSON value alone would mislead; what is left
// falls to encodeGeneric. The unit type and a null value both post as null, whatever else was
// given.
PostedObject *encodeResult(const char *resultType, const json &v)
{
    const std::string t = resultType;
    if (t == "()")
        return make(LV_KIND_NULL);
    if (v.is_null())
        return make(LV_KIND_NULL);
    if (t == "i64" || t == "usize")
        return v.is_number() ? makeInt64(v.get<int64_t>()) : encodeGeneric(v);
    // A whole number stored as an integer still has to arrive as a double here: 3 is posted as
    // 3.0, while encodeGeneric would pick INT32.
    if (t == "f64" && v.is_number()) {
        PostedObject *obj = make(LV_KIND_DOUBLE);
        obj->value.as_double = v.get<double>();
        return obj;
    }
    if (t == "Int32List?" && v.is_array())
        return makeInt32List(v);
    return encodeGeneric(v);
}

json defaultResult(const char *resultType)
{
    const std::string t = resultType;
    if (t == "String")
        return "";
    if (t == "bool")
        return false;
    if (t == "i32" || t == "i64" || t == "usize")
        return 0;
    if (t == "f64")
        return 0.0;
    if (t == "List<String>")
        return json::array();
    return nullptr; // (), optionals, and stream items, which have no default
}

// Each kind is released the way it was allocated: free for text and typed data, delete[] for the
// array slots after their items are freed recursively, and delete for the object. Null is accepted
// and ignored.
void freePosted(PostedObject *obj)
{
    if (!obj)
        return;
    switch (obj->kind) {
    case LV_KIND_STRING:
        std::free(obj->value.as_string);
        break;
    case LV_KIND_ARRAY:
        for (int64_t i = 0; i < obj->value.as_array.length; ++i)
            freePosted(obj->value.as_array.values[i]);
        delete[] obj->value.as_array.values;
        break;
    case LV_KIND_TYPED_DATA:
        std::free(obj->value.as_typed_data.values);
        break;
    default:
        break;
    }
    delete obj;
}

// Consumes the list: both its buffer and the struct are deleted, so the caller's pointer is dead
// afterwards. The other take functions follow the same rule, and a null list becomes JSON null.
json takeString(wire_uint_8_list *list)
{
    if (!list)
        return nullptr;
    std::string s(reinterpret_cast<const char *>(list->ptr), size_t(list->len));
    delete[] list->ptr;
    delete list;
    return s;
}

json takeOptString(wire_uint_8_list *list)
{
    return takeString(list);
}

json takeUuid(wire_uint_8_list *list)
{
    if (!list)
        return nullptr;
    std::string text;
    for (int32_t i = 0; i < list->len; ++i) {
        // Only a 16-byte value gets dashes, placed before bytes 4, 6, 8 and 10 to give the
        // 8-4-4-4-12 grouping. Other lengths come out as plain hex.
        if (list->len == 16 && (i == 4 || i == 6 || i == 8 || i == 10))
            text += '-';
        text += hex2(list->ptr[i]);
    }
    delete[] list->ptr;
    delete list;
    return text;
}

json takeBytes(wire_uint_8_list *list)
{
    if (!list)
        return nullptr;
    json out = json::array();
    for (int32_t i = 0; i < list->len; ++i)
        out.push_back(list->ptr[i]);
    delete[] list->ptr;
    delete list;
    return out;
}

json takeInt32List(wire_int_32_list *list)
{
    if (!list)
        return nullptr;
    json out = json::array();
    for (int32_t i = 0; i < list->len; ++i)
        out.push_back(list->ptr[i]);
    delete[] list->ptr;
    delete list;
    return out;
}

} // namespace lvsim

extern "C" {

// The elements are left uninitialised, so the caller fills them before passing the list on.
// Ownership ends with the take function that receives it, whose delete[] and delete match the two
// allocations here.
LVSIM_EXPORT wire_uint_8_list *new_uint_8_list_0(int32_t len)
{
    // A negative length yields null, which the take functions read as JSON null.
    if (len < 0)
        return nullptr;
    auto *list = new wire_uint_8_list;
    list->ptr = new uint8_t[size_t(len) + 1];
    list->len = len;
    return list;
}

LVSIM_EXPORT wire_int_32_list *new_int_32_list_0(int32_t len)
{
    if (len < 0)
        return nullptr;
    auto *list = new wire_int_32_list;
    list->ptr = new int32_t[size_t(len) + 1];
    list->len = len;
    return list;
}

} // extern "C"
