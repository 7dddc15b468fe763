#pragma once
// The point arrays of spectra.
//
// Values is an array of doubles shared copy-on-write: copies share one block of memory until
// one of them writes, and a write copies only that array. Reading never copies: const access
// and reads through operator[] (a small reference object) leave the memory shared; write(),
// overwrite() and assignments through operator[] make it the writer's own first.
//
// Field is one field of a spectrum's points held in the cheapest of three layouts: a value per
// point, an axis (x depends on i only, y on j only, lt on k only: one value per column, row
// or plane) or one constant. A write that breaks the layout makes the field per point first;
// a write of the value a point already has changes nothing.
//
// Large arrays are aligned to 2 MiB and advised onto transparent huge pages, so fresh memory
// faults in 512 times fewer pages; fresh memory is zero, so a zeroed array costs nothing
// until written; and a few freed large arrays are kept for the next array of about their
// size, whose values are then written without faulting in any page. Blocks are counted
// atomically: spectra that share memory may be read and written from different threads.

#include "common/errors.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace kestrel {

// The bytes the machine can still give this process: available memory and free swap, within
// the memory limit of the process's control group when it has one, its own address-space and
// data limits (ulimit -v, -d), and the budget KESTREL_MEMORY_LIMIT sets for the whole process
// (bytes, or a number with K, M, G or T; for shared machines and tests).
std::uint64_t availableMemory();

// Throws MemoryError for an nx x ny x nz spectrum when `arrays` new per-point arrays of it
// need more memory than availableMemory(). Linux commits memory only when it is touched, so an
// allocation that would not fit often "succeeds" and the process is killed later: the request
// is compared before allocating (and each large array is checked again as it is allocated).
// Small requests are left to the allocator.
void requireMemoryFor(std::int64_t nx, std::int64_t ny, std::int64_t nz, int arrays = 1);

// Advises the whole huge pages inside [p, p + bytes) onto transparent huge pages. Only advice:
// where huge pages are not available nothing changes. (For work arrays outside spectra.)
void adviseHugePages(void* p, std::size_t bytes);

// Empties v and gives it room for n values, with huge-page advice for large arrays. Keeps
// v's memory when it is large enough. (For work arrays outside spectra.)
void reserveValues(std::vector<double>& v, std::size_t n);

namespace detail {
struct Block;
}

// Tag of the copies made for reading only (an operation on another thread while the original
// may change): they share memory even where an outside view holds it, and are never written.
struct ForReading {};

// An array of doubles shared copy-on-write.
class Values {
public:
    class Ref;

    Values() = default;
    // A copy shares the memory, except memory that an outside view (a numpy array) may write:
    // that is copied, so the view's writes reach only the array it was taken on.
    Values(const Values& other);
    Values(const Values& other, ForReading);
    Values(Values&& other) noexcept;
    Values& operator=(const Values& other);
    Values& operator=(Values&& other) noexcept;
    // A copy of the values given (any number of them).
    Values& operator=(std::initializer_list<double> values);
    Values& operator=(const std::vector<double>& values);
    ~Values();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const double* data() const;
    const double* begin() const { return data(); }
    const double* end() const { return data() + size_; }
    double operator[](std::size_t n) const { return data()[n]; }
    Ref operator[](std::size_t n);
    double back() const { return data()[size_ - 1]; }
    // A copy of the values.
    std::vector<double> values() const { return {begin(), end()}; }

    // True when another array holds the same memory.
    bool shared() const;
    // True while an outside view holds the memory.
    bool viewed() const;
    bool sharesMemoryWith(const Values& other) const;
    // The bytes of memory this array holds (shared memory counted whole).
    std::size_t heldBytes() const;

    // The values, this array's own (copied first when shared); they may be written.
    double* write();
    std::span<double> writable() { return {write(), size_}; }
    // n values of this array's own whose contents are left to the caller, who writes every
    // one: memory that is neither shared nor viewed is reused, else fresh memory is taken.
    double* overwrite(std::size_t n);
    // n zeros; large arrays take fresh memory, which costs nothing until it is written.
    void assignZeros(std::size_t n);
    void assign(std::size_t n, double value);
    void assign(const double* values, std::size_t n);
    // Keeps the first min(size, n) values and appends zeros.
    void resize(std::size_t n);
    void clear();

    // Grows with every change made through this class.
    std::uint64_t stamp() const { return stamp_; }

    // Equal values (compared as doubles).
    friend bool operator==(const Values& a, const Values& b);
    friend bool operator==(const Values& a, const std::vector<double>& b);

    // Memory kept alive for an outside view (released with releaseView). While the view
    // lives the memory is not shared with copies.
    const void* acquireView() const;
    static void releaseView(const void* token);

private:
    void detach();
    void replace(detail::Block* b, std::size_t n);
    // True when this array's memory can take n fresh values in place.
    bool reusable(std::size_t n) const;

    detail::Block* block_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t stamp_ = 0;
};

// What values[n] gives on an array that may be written: it reads as a double (the value at the
// time it is read) and assigns by writing the array (copy on write). Assignments are for at
// once: a Ref kept in a variable (`auto r = s.z[n]`) can be read but not assigned.
class Values::Ref {
public:
    operator double() const { return get(); }
    Values::Ref&& operator=(double v) && {
        owner_->write()[n_] = v;
        return std::move(*this);
    }
    Values::Ref&& operator=(const Ref& other) && { return std::move(*this) = other.get(); }
    Values::Ref&& operator+=(double v) && { return std::move(*this) = get() + v; }
    Values::Ref&& operator-=(double v) && { return std::move(*this) = get() - v; }
    Values::Ref&& operator*=(double v) && { return std::move(*this) = get() * v; }
    Values::Ref&& operator/=(double v) && { return std::move(*this) = get() / v; }

private:
    friend class Values;
    Ref(Values* owner, std::size_t n) : owner_(owner), n_(n) {}
    Ref(const Ref&) = default;
    double get() const { return std::as_const(*owner_)[n_]; }
    Values* owner_;
    std::size_t n_;
};

inline Values::Ref Values::operator[](std::size_t n) {
    return Ref(this, n);
}

enum class FieldLayout : std::uint8_t { PerPoint, Axis, Constant };
// The index a coordinate field may depend on alone: x on i, y on j, lt on k.
enum class AxisOf : std::uint8_t { None, I, J, K };

// A field's values as strides: the value of point (i, j, k) is p[i * si + j * sj + k * sk]
// whatever the layout (an axis or a constant has strides 0 along the other indices).
struct FieldView {
    const double* p = nullptr;
    std::size_t si = 0, sj = 0, sk = 0;
    double at(std::size_t i, std::size_t j, std::size_t k = 0) const {
        return p[i * si + j * sj + k * sk];
    }
};

// One field of the points of an ni x nj x nk spectrum.
class Field {
public:
    class Ref;

    explicit Field(AxisOf along = AxisOf::None) : along_(along) {}
    Field(const Field&) = default;
    Field(const Field& other, ForReading);
    Field(Field&&) noexcept = default;
    // Assignment keeps this field's axis kind: the fields must be of the same kind.
    Field& operator=(const Field& other);
    Field& operator=(Field&& other) noexcept;
    // The values of every point, one per point (std::length_error for another count); the
    // field is then held per point.
    Field& operator=(std::initializer_list<double> values);
    Field& operator=(const std::vector<double>& values);

    std::size_t size() const { return ni_ * nj_ * nk_; }
    bool empty() const { return size() == 0; }
    FieldLayout layout() const { return layout_; }
    bool perPoint() const { return layout_ == FieldLayout::PerPoint; }
    bool isAxis() const { return layout_ == FieldLayout::Axis; }
    bool isConstant() const { return layout_ == FieldLayout::Constant; }
    AxisOf along() const { return along_; }

    // The value of point n (index (i * nj + j) * nk + k).
    double operator[](std::size_t n) const;
    Ref operator[](std::size_t n);
    double at(std::size_t i, std::size_t j, std::size_t k = 0) const { return view().at(i, j, k); }
    FieldView view() const;
    // The values per point, or nullptr when the field is not held per point.
    const double* perPointData() const;
    // The number of axis values (ni, nj or nk; 1 for a field that is no coordinate).
    std::size_t axisLength() const;
    // The axis values, a value per column, row or plane (empty unless the field is an axis).
    std::span<const double> axis() const;
    // The value of every point of a constant field.
    double constant() const { return constant_; }
    // The bytes of memory the field holds.
    std::size_t heldBytes() const { return store_.heldBytes(); }
    bool sharesMemoryWith(const Field& other) const {
        return store_.sharesMemoryWith(other.store_);
    }

    // Every point of an ni x nj x nk spectrum gets value (no memory is kept, except memory an
    // outside view may write, which is filled).
    void assign(std::size_t ni, std::size_t nj, std::size_t nk, double value);
    void fill(double value) { assign(ni_, nj_, nk_, value); }
    // New sizes keeping the value of every point that stays at the same (i, j, k); new points
    // get added.
    void resize(std::size_t ni, std::size_t nj, std::size_t nk, double added = 0.0);
    // The per-point values, this field's own: the field is made per point first (a copy when
    // shared). They may be written.
    double* write();
    std::span<double> writable() { return {write(), size()}; }
    // Per-point values of this field's own that the caller writes every one of.
    double* overwrite();
    // The field becomes an axis whose axisLength() values the caller writes every one of.
    double* overwriteAxis();
    // The axis values of an axis or constant field, this field's own, to be written (a
    // constant becomes an axis of its value). nullptr for a field held per point.
    double* writeAxis();
    // The field takes the values of the axis positions: x of column i, y of row j, lt of
    // plane k.
    void assignAxis(const double* values);
    // Every point takes its index along the axis: x = i, y = j, lt = k.
    void indexAxis();
    // The values of the points (i < ni, j < nj, k < nk) as a field of those sizes (each at
    // most this field's own), in this field's layout; memory is shared where it can be.
    Field block(std::size_t ni, std::size_t nj, std::size_t nk) const;
    // Writes point n; the layout stays when the point already has value v.
    void set(std::size_t n, double v);
    // A field held per point becomes an axis or a constant when its values allow it (compared
    // bit for bit). Memory an outside view may write stays as it is.
    void compact();

    // Grows with every change made through this class.
    std::uint64_t stamp() const { return stamp_; }

    // Every point's value, in index order.
    std::vector<double> values() const;
    // The same sizes and the same value at every point (compared as doubles), whatever the
    // layouts.
    friend bool operator==(const Field& a, const Field& b);
    friend bool operator==(const Field& a, const std::vector<double>& b);

    // The per-point memory for an outside view (the field is made per point first).
    const void* acquireView();
    // The axis memory for an outside view (an axis or constant field only; nullptr otherwise).
    const void* acquireAxisView();

private:
    friend class FieldFiller;
    // The index into the axis of point n.
    std::size_t axisIndex(std::size_t n) const;
    // The field per point, points [0, upto) holding their values (the rest left to the
    // caller); its memory is its own.
    double* makePerPoint(std::size_t upto);

    Values store_;
    AxisOf along_;
    FieldLayout layout_ = FieldLayout::Constant;
    double constant_ = 0;
    std::size_t ni_ = 0, nj_ = 0, nk_ = 0;
    std::uint64_t stamp_ = 0;
};

class Field::Ref {
public:
    operator double() const { return get(); }
    Field::Ref&& operator=(double v) && {
        owner_->set(n_, v);
        return std::move(*this);
    }
    Field::Ref&& operator=(const Ref& other) && { return std::move(*this) = other.get(); }
    Field::Ref&& operator+=(double v) && { return std::move(*this) = get() + v; }
    Field::Ref&& operator-=(double v) && { return std::move(*this) = get() - v; }
    Field::Ref&& operator*=(double v) && { return std::move(*this) = get() * v; }
    Field::Ref&& operator/=(double v) && { return std::move(*this) = get() / v; }

private:
    friend class Field;
    Ref(Field* owner, std::size_t n) : owner_(owner), n_(n) {}
    Ref(const Ref&) = default;
    double get() const { return std::as_const(*owner_)[n_]; }
    Field* owner_;
    std::size_t n_;
};

inline Field::Ref Field::operator[](std::size_t n) {
    return Ref(this, n);
}

inline double Field::operator[](std::size_t n) const {
    if (layout_ == FieldLayout::PerPoint) return store_[n];
    if (layout_ == FieldLayout::Constant) return constant_;
    return store_[axisIndex(n)];
}

// Writes every point of a field in index order (n = 0, 1, 2, ...), keeping the field an axis
// (or a constant) while the values allow it, and making it per point at the first value that
// breaks that. (The point that gives an axis its value at i, j or k comes before every other
// point sharing it.)
class FieldFiller {
public:
    // The field gets sizes ni x nj x nk; every point is then pushed.
    FieldFiller(Field& f, std::size_t ni, std::size_t nj, std::size_t nk);
    void push(double v);

private:
    Field& f_;
    std::size_t nj_, nk_;
    std::size_t n_ = 0, i_ = 0, j_ = 0, k_ = 0;
    double* axis_ = nullptr;
    double* values_ = nullptr; // once per point
};

} // namespace kestrel
