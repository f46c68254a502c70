#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

// The values a record keeps per occurrence, one per line at which it occurs, used like a
// vector. A column that a parse built is a view of the parse's shared storage: one stretch
// of it, or, for a record that shares occurrences with others, a few stretches one after
// another. The first change copies the values into the column's own vector, so a copied
// record changes on its own, as a value does. A view is only as long-lived as the storage
// that the record it belongs to keeps alive.
template <typename T>
class Column {
  public:
    struct Span {
        const T* data;
        size_t size;
    };
    static constexpr size_t MAX_SPANS = 3;
    // Stretches read in order. Built by the parse, which keeps them alive with the values.
    struct Spans {
        size_t count = 0;
        Span spans[MAX_SPANS];
    };

    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return *at_; }
        pointer operator->() const { return at_; }
        const_iterator& operator++() {
            // Only the last stretch is ever left at its end, so that is where end() stands.
            if (++at_ == stop_ && next_ != last_) {
                at_ = next_->data;
                stop_ = at_ + next_->size;
                ++next_;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.at_ == b.at_ && a.next_ == b.next_;
        }

      private:
        friend class Column;
        const_iterator(const T* at, const T* stop, const Span* next, const Span* last)
            : at_(at), stop_(stop), next_(next), last_(last) {}
        const T* at_ = nullptr;
        const T* stop_ = nullptr;
        const Span* next_ = nullptr;
        const Span* last_ = nullptr;
    };
    using iterator = const_iterator;

    Column() = default;
    Column(std::initializer_list<T> values) : Column(values.begin(), values.end()) {}
    Column(const std::vector<T>& values) : Column(values.begin(), values.end()) {}
    template <std::input_iterator It>
    Column(It first, It last) {
        if (first != last) {
            set(new std::vector<T>(first, last), OWNED);
        }
    }
    // A view of `size` values at `data`.
    static Column view(const T* data, size_t size) {
        Column c;
        const auto at = reinterpret_cast<uintptr_t>(data);
        if (CAN_PACK && size < (uintptr_t{1} << SIZE_BITS) && (at & ~ADDRESS_MASK) == 0) {
            c.v_ = static_cast<uintptr_t>(size) << ADDRESS_BITS | at;
        } else {
            c.set(new Span{data, size}, BOXED);
        }
        return c;
    }
    // A view of the stretches of `spans`, none of them empty.
    static Column view(const Spans* spans) {
        Column c;
        c.set(spans, SPANS);
        return c;
    }

    Column(const Column& other) : v_(other.v_) {
        if (mode() == OWNED) {
            set(new std::vector<T>(*other.owned()), OWNED);
        } else if (mode() == BOXED) {
            set(new Span(*other.boxed()), BOXED);
        }
    }
    Column(Column&& other) noexcept : v_(std::exchange(other.v_, 0)) {}
    Column& operator=(Column other) noexcept {
        std::swap(v_, other.v_);
        return *this;
    }
    ~Column() {
        if (mode() == OWNED) {
            delete owned();
        } else if (mode() == BOXED) {
            delete boxed();
        }
    }

    size_t size() const {
        switch (mode()) {
            case VIEW:
                return static_cast<size_t>(v_ >> ADDRESS_BITS);
            case OWNED:
                return owned()->size();
            case BOXED:
                return boxed()->size;
            case SPANS:
                break;
        }
        size_t size = 0;
        for (size_t k = 0; k < spans()->count; ++k) {
            size += spans()->spans[k].size;
        }
        return size;
    }
    bool empty() const { return size() == 0; }

    const T& operator[](size_t k) const {
        if (mode() != SPANS) {
            return flatData()[k];
        }
        for (const Span* s = spans()->spans;; ++s) {
            if (k < s->size) {
                return s->data[k];
            }
            k -= s->size;
        }
    }
    T& operator[](size_t k) { return own()[k]; }
    const T& front() const { return *begin(); }
    const T& back() const { return (*this)[size() - 1]; }

    const_iterator begin() const {
        if (mode() != SPANS) {
            const T* data = flatData();
            return {data, data + size(), nullptr, nullptr};
        }
        const Spans* s = spans();
        const Span& first = s->spans[0];
        return {first.data, first.data + first.size, s->spans + 1, s->spans + s->count};
    }
    const_iterator end() const {
        if (mode() != SPANS) {
            const T* stop = flatData() + size();
            return {stop, stop, nullptr, nullptr};
        }
        const Spans* s = spans();
        const Span& last = s->spans[s->count - 1];
        const T* stop = last.data + last.size;
        return {stop, stop, s->spans + s->count, s->spans + s->count};
    }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Calls fn(data, size) for each stretch of values in order (one for a flat column).
    template <typename Fn>
    void forEachSpan(Fn&& fn) const {
        if (mode() != SPANS) {
            fn(flatData(), size());
            return;
        }
        for (size_t k = 0; k < spans()->count; ++k) {
            fn(spans()->spans[k].data, spans()->spans[k].size);
        }
    }

    void push_back(const T& value) { own().push_back(value); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return own().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { own().pop_back(); }
    void reserve(size_t n) { own().reserve(n); }
    void resize(size_t n) { own().resize(n); }
    void clear() { *this = Column(); }

    friend bool operator==(const Column& a, const Column& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const Column& a, const std::vector<T>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    // One word per column, as a record has four of them and a list millions of records: the
    // mode in its low bits (the values, vectors and stretch lists it points at are aligned to
    // four bytes at least), and for a view the address and the size packed above them. A view
    // whose size or address does not fit is kept in a box of its own, copied with the column.
    enum Mode : uintptr_t { VIEW = 0, OWNED = 1, SPANS = 2, BOXED = 3 };
    static constexpr uintptr_t MODE_MASK = 3;
    static constexpr bool CAN_PACK = sizeof(uintptr_t) == 8;
    static constexpr int ADDRESS_BITS = CAN_PACK ? 48 : 0;
    static constexpr int SIZE_BITS = CAN_PACK ? 16 : 0;
    static constexpr uintptr_t ADDRESS_MASK =
        CAN_PACK ? (uintptr_t{1} << ADDRESS_BITS) - 1 - MODE_MASK : 0;
    static_assert(alignof(T) > MODE_MASK && alignof(std::vector<T>) > MODE_MASK &&
                  alignof(Spans) > MODE_MASK && alignof(Span) > MODE_MASK);

    Mode mode() const { return static_cast<Mode>(v_ & MODE_MASK); }
    const void* pointer() const { return reinterpret_cast<const void*>(v_ & ~MODE_MASK); }
    std::vector<T>* owned() const {
        return static_cast<std::vector<T>*>(const_cast<void*>(pointer()));
    }
    const Span* boxed() const { return static_cast<const Span*>(pointer()); }
    const Spans* spans() const { return static_cast<const Spans*>(pointer()); }
    const T* flatData() const {
        switch (mode()) {
            case OWNED:
                return owned()->data();
            case BOXED:
                return boxed()->data;
            default:
                return reinterpret_cast<const T*>(v_ & ADDRESS_MASK);
        }
    }
    void set(const void* p, Mode m) { v_ = reinterpret_cast<uintptr_t>(p) | m; }
    std::vector<T>& own() {
        if (mode() != OWNED) {
            auto* values = new std::vector<T>(begin(), end());
            Column old;
            old.v_ = v_;  // a box is given back once its values are copied
            set(values, OWNED);
        }
        return *owned();
    }

    uintptr_t v_ = 0;
};
