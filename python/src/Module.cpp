// jpm._jpm: the bindings. The public classes live in the pure-Python
// package; this module hands them documents, shapes and numpy arrays, and
// lets go of the GIL whenever the library works.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl/filesystem.h>

#include <cstring>
#include <system_error>

#include "Adapter.h"

namespace py = pybind11;
using jpmpy::Source;

namespace {

// jpm.Error, defined in Python so it reads like any other exception class.
// Looked up on each failure (sys.modules has it) rather than held in a
// static, whose release would come after the interpreter is gone.
py::object ErrorClass() { return py::module_::import("jpm._error").attr("Error"); }

py::array NewPixels(uint32_t width, uint32_t height, uint32_t depth, bool asBool) {
    std::vector<py::ssize_t> shape{py::ssize_t(height), py::ssize_t(width)};
    if (depth == 24) shape.push_back(3);
    if (depth == 1 && asBool) return py::array(py::dtype::of<bool>(), shape);
    return py::array(py::dtype::of<uint8_t>(), shape);
}

py::array Render(Source& source, uint32_t page, bool asBool) {
    jpmpy::PageShape shape;
    {
        py::gil_scoped_release unlocked;
        shape = source.Describe(page);
    }
    py::array pixels = NewPixels(shape.width, shape.height, shape.depth, asBool);
    const jpmpy::Canvas canvas{static_cast<uint8_t*>(pixels.mutable_data()), size_t(pixels.strides(0)),
                               shape.width, shape.height, shape.depth, !asBool};
    py::gil_scoped_release unlocked;
    source.Render(page, canvas);
    return pixels;
}

py::object Thumbnail(Source& source, uint32_t page, bool asBool) {
    jpmpy::Picture picture;
    bool found;
    {
        py::gil_scoped_release unlocked;
        found = source.Thumbnail(page, !asBool, picture);
    }
    if (!found) return py::none();
    py::array pixels = NewPixels(picture.width, picture.height, picture.depth, asBool);
    std::memcpy(pixels.mutable_data(), picture.pixels.data(), picture.pixels.size());
    return pixels;
}

py::dict Describe(Source& source, uint32_t page) {
    jpmpy::PageShape shape;
    {
        py::gil_scoped_release unlocked;
        shape = source.Describe(page);
    }
    py::dict fields;
    fields["width"] = shape.width;
    fields["height"] = shape.height;
    fields["bits_per_pixel"] = shape.bitsPerPixel;
    fields["depth"] = shape.depth;
    fields["dpi"] = py::make_tuple(shape.xDpi, shape.yDpi);
    return fields;
}

std::shared_ptr<Source> OpenPath(const std::filesystem::path& path) {
    py::gil_scoped_release unlocked;
    return Source::FromPath(path);
}

std::shared_ptr<Source> OpenBytes(const py::buffer& data) {
    const py::buffer_info view = data.request();
    py::ssize_t step = view.itemsize;
    for (py::ssize_t axis = view.ndim - 1; axis >= 0; --axis) {
        if (view.shape[size_t(axis)] > 1 && view.strides[size_t(axis)] != step)
            throw py::value_error("jpm.open needs contiguous bytes");
        step *= view.shape[size_t(axis)];
    }
    const std::span bytes(static_cast<const uint8_t*>(view.ptr), size_t(view.size * view.itemsize));
    py::gil_scoped_release unlocked;
    return Source::FromBytes(bytes);
}

}  // namespace

PYBIND11_MODULE(_jpm, module) {
    module.doc() = "The reader library's bindings; use the jpm package instead.";

    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const jpmpy::Failure& failure) {
            const py::object type = ErrorClass();
            const py::object error = type(failure.what(), failure.status());
            PyErr_SetObject(type.ptr(), error.ptr());
        } catch (const std::system_error& failure) {
            const py::object error = py::reinterpret_steal<py::object>(
                PyObject_CallFunction(PyExc_OSError, "is", failure.code().value(), failure.what()));
            PyErr_SetObject(PyExc_OSError, error.ptr());
        }
    });

    py::class_<Source, std::shared_ptr<Source>>(module, "Source", "An opened JPM document.")
        .def_static("from_path", &OpenPath, py::arg("path"), "Opens a JPM file.")
        .def_static("from_bytes", &OpenBytes, py::arg("data"),
                    "Opens a JPM document held in memory (through a temporary file).")
        .def_property_readonly("page_count", &Source::PageCount, "Pages in the document.")
        .def("describe", &Describe, py::arg("page"), "The page's fields (pages from 1).")
        .def("render", &Render, py::arg("page"), py::arg("as_bool"),
             "The page at its own size as a new numpy array (pages from 1).")
        .def("thumbnail", &Thumbnail, py::arg("page"), py::arg("as_bool"),
             "The page's embedded thumbnail as a numpy array, or None (pages from 1).");

    module.def(
        "configure",
        [](int decoderThreads, int64_t maxMemory, int64_t maxPixels) {
            jpmpy::Configure(decoderThreads, maxMemory, maxPixels);
        },
        py::arg("decoder_threads"), py::arg("max_memory"), py::arg("max_pixels"),
        "Process-wide settings; -1 keeps a setting.");
}
