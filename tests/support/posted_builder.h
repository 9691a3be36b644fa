/*
 * Builds trees of wire objects whose pointers stay valid as long as the builder does. The node
 * makers draw zeroed nodes from one place and fill in the union member that goes with the kind,
 * while strings, arrays and typed data are copied or moved into containers beside the nodes. Reply
 * shapes are then composed from those makers, so a tree is built from the leaves up: children
 * first, then the list that points to them.
 */
#pragma once

// Builds PostedObject trees the way a core would lay them out, owning every node, for tests and
// fuzz targets that play the core's side of the wire.

#include "bridge/wire_abi.h"

#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace lvtest {

class PostedBuilder
{
public:
    PostedObject *null() { return make(LV_KIND_NULL); }
    PostedObject *boolean(bool b)
    {
        PostedObject *o = make(LV_KIND_BOOL);
        o->value.as_bool = b;
        return o;
    }
    PostedObject *i32(int32_t v)
    {
        PostedObject *o = make(LV_KIND_INT32);
        o->value.as_int32 = v;
        return o;
    }
    PostedObject *i64(int64_t v)
    {
        PostedObject *o = make(LV_KIND_INT64);
        o->value.as_int64 = v;
        return o;
    }
    PostedObject *f64(double v)
    {
        PostedObject *o = make(LV_KIND_DOUBLE);
        o->value.as_double = v;
        return o;
    }
    PostedObject *str(const std::string &s)
    {
        // The node points into the stored copy, so the caller's string may go at once. A deque
        // does not move its elements on push_back, which keeps earlier pointers valid, even those
        // into short strings held inside the string object.
        m_strings.push_back(s);
        PostedObject *o = make(LV_KIND_STRING);
        o->value.as_string = m_strings.back().data();
        return o;
    }
    PostedObject *list(std::vector<PostedObject *> items)
    {
        m_arrays.push_back(std::move(items));
        PostedObject *o = make(LV_KIND_ARRAY);
        o->value.as_array.length = int64_t(m_arrays.back().size());
        o->value.as_array.values = m_arrays.back().data();
        return o;
    }
    PostedObject *int32List(std::vector<int32_t> values)
    {
        m_ints.push_back(std::move(values));
        PostedObject *o = make(LV_KIND_TYPED_DATA);
        o->value.as_typed_data.type = LV_TYPED_INT32;
        o->value.as_typed_data.length = int64_t(m_ints.back().size());
        o->value.as_typed_data.values = reinterpret_cast<uint8_t *>(m_ints.back().data());
        return o;
    }
    // The length is given apart from the raw bytes and is not checked against them, so a test can
    // state any length for the data it hands over.
    PostedObject *bytes(int32_t elementType, std::vector<uint8_t> raw, int64_t length)
    {
        m_bytes.push_back(std::move(raw));
        PostedObject *o = make(LV_KIND_TYPED_DATA);
        o->value.as_typed_data.type = elementType;
        o->value.as_typed_data.length = length;
        o->value.as_typed_data.values = m_bytes.back().data();
        return o;
    }
    // Unlike bytes(), this takes no ownership: data, peer and release are stored as given, and the
    // builder itself never calls release.
    PostedObject *external(int32_t elementType, uint8_t *data, int64_t length, void *peer,
                           LvReleaseFn release)
    {
        PostedObject *o = make(LV_KIND_EXTERNAL_TYPED_DATA);
        o->value.as_external_typed_data.type = elementType;
        o->value.as_external_typed_data.length = length;
        o->value.as_external_typed_data.data = data;
        o->value.as_external_typed_data.peer = peer;
        o->value.as_external_typed_data.release = release;
        return o;
    }
    PostedObject *kind(int32_t k) { return make(k); }

    // Reply shapes of the protocol.
    PostedObject *ok(PostedObject *value) { return list({i32(0), value}); }
    PostedObject *error(const std::string &code, const std::string &message,
                        PostedObject *details = nullptr)
    {
        // Without details the fourth element is a null node, so the list has four elements either
        // way.
        return list({i32(1), str(code), str(message), details ? details : null()});
    }
    PostedObject *closeMessage() { return list({i32(2)}); }
    PostedObject *syncResult(PostedObject *value, bool ok) { return list({value, boolean(ok)}); }

private:
    PostedObject *make(int32_t kind)
    {
        m_nodes.push_back(std::make_unique<PostedObject>());
        PostedObject *o = m_nodes.back().get();
        // Clears the whole union, so a node made by kind() alone carries zero lengths and null
        // pointers.
        std::memset(o, 0, sizeof(*o));
        o->kind = kind;
        return o;
    }

    std::vector<std::unique_ptr<PostedObject>> m_nodes;
    std::deque<std::string> m_strings;
    std::deque<std::vector<PostedObject *>> m_arrays;
    std::deque<std::vector<int32_t>> m_ints;
    std::deque<std::vector<uint8_t>> m_bytes;
};

} // namespace lvtest
