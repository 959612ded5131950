// SPDX-License-Identifier: MIT
// jpm._jpm: the bindings. The public classes live in the pure-Python
// package; this module hands them documents, shapes and numpy arrays, and
// lets go of the GIL whenever the library works.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl/filesystem.h>

#include <memory>
#include <system_error>

#include "Adapter.h"

namespace py = pybind11;
using jpmpy::Source;

namespace {

// jpm.Error, defined in Python so it reads like any other exception class.
// Looked up on each failure (sys.modules has it) rather than held in a
// static, whose release would come after the interpreter is gone.
py::object ErrorClass() { return py::module_::import("jpm._error").attr("Error"); }

// The picture's pixels as a numpy array that owns them: no copy.
py::array ToArray(jpmpy::Picture&& picture, bool asBool) {
    // Shape and strides describe the same buffer: a grey or bilevel picture is (height, width), a
    // colour one (height, width, 3). For a colour picture 10 wide the strides are 30 bytes to the
    // next row, 3 to the next pixel and 1 to the next channel.
    std::vector<py::ssize_t> shape{py::ssize_t(picture.height), py::ssize_t(picture.width)};
    std::vector<py::ssize_t> strides{py::ssize_t(picture.rowBytes()), picture.depth == 24 ? 3 : 1};
    if (picture.depth == 24) {
        shape.push_back(3);
        strides.push_back(1);
    }
    // The vector moves to the heap so that it can outlive this call. The unique_ptr keeps hold of
    // it until the capsule exists; should making the capsule throw, the pixels are still freed.
    auto held = std::make_unique<std::vector<uint8_t>>(std::move(picture.pixels));
    const void* data = held->data();
    // Runs when the last array or view that refers to the capsule is gone.
    py::capsule owner(held.get(), [](void* pixels) { delete static_cast<std::vector<uint8_t>*>(pixels); });
    held.release();  // the capsule owns it now
    // A bool array may hold only the bytes 0 and 1. That is why the callers ask the Source for
    // levels exactly when asBool is false: the same bilevel page comes as 0 and 1 for bool, as 0
    // and 255 for uint8. At other depths asBool changes nothing.
    const py::dtype type = picture.depth == 1 && asBool ? py::dtype::of<bool>() : py::dtype::of<uint8_t>();
    // Given an owner as base, pybind11 wraps the memory instead of copying it.
    return py::array(type, shape, strides, data, owner);
}

jpmpy::Limits LimitsOf(int decoderThreads, int64_t maxMemory, int64_t maxPixels, int64_t maxPagePixels) {
    // Filled by position; the three int64_t limits would swap without a compile error.
    return jpmpy::Limits{decoderThreads, maxMemory, maxPixels, maxPagePixels};
}

py::array Render(Source& source, uint32_t page, bool asBool, uint32_t dpi, uint32_t width,
                 uint32_t height, bool allowPartial) {
    // Declared outside the block because it is filled without the GIL and used with it. No Python
    // object may be touched inside the block. If the Source throws there, leaving the block takes
    // the GIL back before the exception is translated.
    jpmpy::Picture picture;
    {
        py::gil_scoped_release unlocked;
        picture = source.Render(page, jpmpy::RenderSize{dpi, width, height}, !asBool, allowPartial);
    }
    // Stack level 2 points the warning at the caller of the Python function that called render, as
    // a C++ function has no Python frame of its own. Where warnings are turned into errors, warn
    // throws and the picture is dropped.
    if (!picture.partial.empty())
        py::module_::import("warnings").attr("warn")(picture.partial,
                                                     py::module_::import("jpm._error").attr("PartialPageWarning"), 2);
    return ToArray(std::move(picture), asBool);
}

py::array RenderRegion(Source& source, uint32_t page, bool asBool, uint32_t x, uint32_t y, uint32_t width,
                       uint32_t height, uint32_t outWidth, uint32_t outHeight) {
    jpmpy::Picture picture;
    {
        py::gil_scoped_release unlocked;
        // The braces make the four-element window that the Source takes, in the order x, y, width,
        // height.
        picture = source.RenderRegion(page, {x, y, width, height}, outWidth, outHeight, !asBool);
    }
    return ToArray(std::move(picture), asBool);
}

py::tuple RenderSize(Source& source, uint32_t page, uint32_t dpi, uint32_t width, uint32_t height) {
    // Carries the library's answer across the block's end, since tuples can be built only once the
    // GIL is back.
    jpm::RenderSize drawn;
    {
        py::gil_scoped_release unlocked;
        drawn = source.SizeOfRender(page, jpmpy::RenderSize{dpi, width, height});
    }
    return py::make_tuple(drawn.width, drawn.height, py::make_tuple(drawn.xResolution, drawn.yResolution));
}

py::object Thumbnail(Source& source, uint32_t page, bool asBool) {
    jpmpy::Picture picture;
    bool found;
    {
        py::gil_scoped_release unlocked;
        found = source.Thumbnail(page, !asBool, picture);
    }
    // Without a thumbnail the picture holds nothing to show, so None is returned before an array
    // is made.
    if (!found) return py::none();
    return ToArray(std::move(picture), asBool);
}

py::dict Describe(Source& source, uint32_t page) {
    jpm::PageInfo shape;
    {
        py::gil_scoped_release unlocked;
        shape = source.Describe(page);
    }
    // Built from the copied PageInfo after the library's document has gone back to the pool;
    // creating the dict and its values needs the GIL.
    py::dict fields;
    fields["width"] = shape.width;
    fields["height"] = shape.height;
    fields["bits_per_pixel"] = shape.bitsPerPixel;
    fields["depth"] = shape.naturalDepth();
    fields["dpi"] = py::make_tuple(shape.xResolution, shape.yResolution);
    fields["has_thumbnail"] = shape.hasThumbnail;
    return fields;
}

// Field names as `jpm info --objects --json` writes them.
py::dict ObjectDict(const jpmpy::ObjectFields& object) {
    // Needs the GIL throughout. Optional values become None instead of being left out, so the dict
    // has the same keys for every object.
    py::dict fields;
    fields["role"] = object.role;
    fields["coding"] = object.coding;
    fields["compression_type"] = object.compressionType;
    fields["width"] = object.width;
    fields["height"] = object.height;
    fields["components"] = object.components;
    fields["bits_per_component"] = object.bitsPerComponent;
    // Both branches of the conditional must come to one type, hence the wrapping in py::object.
    fields["colour_space"] = object.colourSpace < 0 ? py::object(py::none()) : py::int_(object.colourSpace);
    if (object.hasScale) {
        py::dict scale;
        // Kept as a (numerator, denominator) pair, so a ratio such as 1/3 is not rounded.
        scale["horizontal"] = py::make_tuple(object.horizontalNumerator, object.horizontalDenominator);
        scale["vertical"] = py::make_tuple(object.verticalNumerator, object.verticalDenominator);
        fields["scale"] = scale;
    } else {
        // None tells a missing scale from one of 1/1, which the numbers alone would not:
        // ObjectFields starts them at 1.
        fields["scale"] = py::none();
    }
    py::dict trim;
    trim["x"] = object.trimX;
    trim["y"] = object.trimY;
    fields["trim"] = trim;
    fields["offset"] = object.offset;
    // hasData decides, not the number, so a true offset or length of 0 is still reported as 0.
    fields["data_offset"] = object.hasData ? py::object(py::int_(object.dataOffset)) : py::object(py::none());
    fields["data_length"] = object.hasData ? py::object(py::int_(object.dataLength)) : py::object(py::none());
    return fields;
}

py::list Objects(Source& source, uint32_t page) {
    jpmpy::PageLayout layout;
    {
        py::gil_scoped_release unlocked;
        // The layout comes back as plain C++ copies, so the dicts below are built without holding
        // a library document.
        layout = source.Objects(page);
    }
    py::list layouts;
    size_t index = 0;
    for (const jpmpy::LayoutFields& one : layout.layoutObjects) {
        py::dict fields;
        // The position in the layout's list from 0, separate from the id that the file gives.
        fields["index"] = index++;
        fields["id"] = one.id;
        fields["style"] = one.style;
        fields["x"] = one.x;
        fields["y"] = one.y;
        fields["width"] = one.width;
        fields["height"] = one.height;
        fields["thumbnail"] = one.thumbnail;
        fields["offset"] = one.offset;
        py::list objects;
        for (const jpmpy::ObjectFields& object : one.objects) objects.append(ObjectDict(object));
        fields["objects"] = objects;
        layouts.append(fields);
    }
    return layouts;
}

std::shared_ptr<Source> OpenPath(const std::filesystem::path& path, int decoderThreads,
                                 int64_t maxMemory, int64_t maxPixels, int64_t maxPagePixels) {
    // Held to the end of the function: the path is already a C++ value, and pybind11 wraps the
    // returned pointer after the GIL is back.
    py::gil_scoped_release unlocked;
    return Source::FromPath(path, LimitsOf(decoderThreads, maxMemory, maxPixels, maxPagePixels));
}

// The bytes are copied once, so the caller may change a bytearray later.
std::shared_ptr<Source> OpenBytes(const py::buffer& data, int decoderThreads, int64_t maxMemory,
                                  int64_t maxPixels, int64_t maxPagePixels) {
    // Throws when the object cannot export its buffer.
    const py::buffer_info view = data.request();
    py::ssize_t step = view.itemsize;
    // Walks from the last axis to the first, with step as the stride a gapless layout would have.
    // Bytes of shape (2, 3) need strides 1 and then 3; a slice taking every second byte has stride
    // 2 and is refused. An axis of length 1 is not checked, as its stride is never used to reach
    // another element.
    for (py::ssize_t axis = view.ndim - 1; axis >= 0; --axis) {
        if (view.shape[size_t(axis)] > 1 && view.strides[size_t(axis)] != step)
            throw py::value_error("jpm.open needs contiguous bytes");
        step *= view.shape[size_t(axis)];
    }
    const auto* first = static_cast<const uint8_t*>(view.ptr);
    // size counts items, so three 4-byte items make 12 bytes. The copy is made before the GIL is
    // released, while other Python threads cannot change the buffer.
    std::vector<uint8_t> bytes(first, first + view.size * view.itemsize);
    // Declared after view, so it is destroyed first: the GIL is back when view releases the Python
    // buffer.
    py::gil_scoped_release unlocked;
    return Source::FromBytes(std::move(bytes), LimitsOf(decoderThreads, maxMemory, maxPixels, maxPagePixels));
}

}  // namespace

PYBIND11_MODULE(_jpm, module) {
    module.doc() = "The reader library's bindings; use the jpm package instead.";
    // pybind11 finds numpy's C API once, in a function-local static, and
    // importing numpy there lets go of the GIL: a thread that takes the GIL
    // meanwhile and reaches the same static waits for a lock the first thread
    // cannot release without the GIL. Found here, while the import lock keeps
    // every other thread out of this module.
    py::module_::import("numpy");
    (void)py::dtype::of<uint8_t>();

    // pybind11 calls this with the GIL held when a bound function throws. An exception that
    // neither handler catches leaves the function, and pybind11 passes it on to its other
    // translators.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const jpmpy::Failure& failure) {
            // The class is called with the message and then the status, and the finished instance
            // is raised.
            const py::object type = ErrorClass();
            const py::object error = type(failure.what(), failure.status());
            PyErr_SetObject(type.ptr(), error.ptr());
        } catch (const std::system_error& failure) {
            // Covers std::filesystem errors too, which derive from std::system_error. OSError
            // called with an error number and a message picks its own subclass: ENOENT gives a
            // FileNotFoundError. The call returns a new reference, so it is stolen, not borrowed.
            const py::object error = py::reinterpret_steal<py::object>(
                PyObject_CallFunction(PyExc_OSError, "is", failure.code().value(), failure.what()));
            PyErr_SetObject(PyExc_OSError, error.ptr());
        }
    });

    // The holder must be a shared_ptr, because both factories return one. The names given with
    // py::arg follow the order of the C++ parameters; swapping two of the same type would silently
    // bind the wrong value.
    py::class_<Source, std::shared_ptr<Source>>(module, "Source", "An opened JPM document.")
        .def_static("from_path", &OpenPath, py::arg("path"), py::arg("decoder_threads"),
                    py::arg("max_memory"), py::arg("max_pixels"), py::arg("max_page_pixels"),
                    "Opens a JPM file; -1 takes the default of a setting.")
        .def_static("from_bytes", &OpenBytes, py::arg("data"), py::arg("decoder_threads"),
                    py::arg("max_memory"), py::arg("max_pixels"), py::arg("max_page_pixels"),
                    "Opens a JPM document held in memory (copied once).")
        .def_property_readonly("page_count", &Source::PageCount, "Pages in the document.")
        .def_property_readonly("declared_page_count", &Source::DeclaredPageCount,
                               "Pages the document's header declares, which may be more than it holds.")
        .def("describe", &Describe, py::arg("page"), "The page's fields (pages from 1).")
        .def("render", &Render, py::arg("page"), py::arg("as_bool"), py::arg("dpi"), py::arg("width"),
             py::arg("height"), py::arg("allow_partial") = false,
             "The page as a new numpy array (pages from 1): at dpi when not 0, else fitting "
             "width and/or height when not 0, else at its own size. A page drawn without some "
             "of its objects raises, or with allow_partial warns (jpm.PartialPageWarning).")
        .def("render_region", &RenderRegion, py::arg("page"), py::arg("as_bool"), py::arg("x"), py::arg("y"),
             py::arg("width"), py::arg("height"), py::arg("out_width"), py::arg("out_height"),
             "The window x, y, width, height of the page drawn at out_width x out_height, as a "
             "new numpy array (pages from 1).")
        .def("render_size", &RenderSize, py::arg("page"), py::arg("dpi"), py::arg("width"),
             py::arg("height"),
             "(width, height, (x dpi, y dpi)) that render gives with the same arguments.")
        .def(
            "write_pdf",
            [](Source& source, const std::filesystem::path& output, bool pdfa) {
                // The arguments were converted to C++ values before the body runs, so the work
                // needs no Python object.
                py::gil_scoped_release unlocked;
                source.WritePdf(output, pdfa);
            },
            py::arg("output"), py::arg("pdfa"), "Writes every page as one PDF, atomically.")
        .def(
            "extract",
            [](Source& source, const std::filesystem::path& folder, bool jp2) {
                py::gil_scoped_release unlocked;
                source.Extract(folder, jp2);
            },
            py::arg("folder"), py::arg("jp2"),
            "Writes every object's coded data into the folder, with manifest.json.")
        .def("thumbnail", &Thumbnail, py::arg("page"), py::arg("as_bool"),
             "The page's embedded thumbnail as a numpy array, or None (pages from 1).")
        .def("objects", &Objects, py::arg("page"),
             "The page's layout objects as dicts, each with its objects (pages from 1).")
        .def_property_readonly(
            "path",
            [](const Source& source) -> py::object {
                // An empty path is how a Source made from bytes is recognised.
                if (source.path().empty()) return py::none();
                return py::cast(source.path());
            },
            "The file it was opened from (a pathlib.Path); None when opened from memory.");


    // Takes the same four settings as the factories, through the same LimitsOf: 0 decoder threads
    // means one per core, while a limit of 0 is treated like -1.
    module.def(
        "configure",
        [](int decoderThreads, int64_t maxMemory, int64_t maxPixels, int64_t maxPagePixels) {
            jpmpy::Configure(LimitsOf(decoderThreads, maxMemory, maxPixels, maxPagePixels));
        },
        py::arg("decoder_threads"), py::arg("max_memory"), py::arg("max_pixels"), py::arg("max_page_pixels"),
        "Process defaults for documents opened afterwards; -1 keeps a setting.");

    module.def("version", &jpmpy::LibraryVersion, "The library's version, MAJOR.MINOR.PATCH.");
}
