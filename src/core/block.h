// Code blocks: pieces of a procedure handed to an operation to evaluate later
// (a filter, an index key, the body of DBEVAL, a relation's key).
//
// A block remembers the procedure and the line that defined it; while it is
// evaluated, the call stack shows it as "(b)" + procedure with that line.
//
// A block written without captured state (the blocks of the procedures are)
// is kept as a plain function: calling it costs one indirect call, and two
// such blocks with the same function() compute the same thing from the same
// reads, which lets the table store recognise an index key it has built
// before. A block with captured state is kept as a std::function and has no
// function().
//
// A block that is the value of one name, {|| NR}, says so: it is made with
// the name and the function that reads a name (a field of the current table,
// else a memory variable), and eval() reads it. The table store then reads
// such an index or relation key straight from the field's bytes.
//
// A block may declare what it reads: the names of the fields and memory
// variables it reads (a name is a field of the area the block is evaluated
// in when that area's table has such a field, else a variable), and with
// that, that it reads nothing else, assigns nothing and calls no operation
// that reaches beyond them. Its value then follows from those fields' bytes
// and those variables' values alone: the table store may answer a filter so
// declared for every record with the same bytes in the fields it reads. A
// block may also declare the fields of its record it assigns, and nothing
// else: what it leaves in them then follows from the same alone, and DBEVAL
// may give a record the bytes the block left in another with the same
// bytes in the fields it reads.
// Debug builds check every evaluation of a declared block against its
// declaration (declared.h).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/callstack.h"
#include "core/declared.h"
#include "core/symbol.h"
#include "core/value.h"

namespace tavix {

class Block {
 public:
  using Function = Value (*)();

  using NameReader = Value (*)(Symbol);

  Block() = default;
  // {|| name}: `read` must give the value of the name (the table store's get).
  Block(const char* proc, int line, Symbol name, NameReader read)
      : proc_(proc), line_(line), read_(read), name_(name) {}
  template <typename Fn>
  Block(const char* proc, int line, Fn&& fn) : proc_(proc), line_(line) {
    using F = std::decay_t<Fn>;
    if constexpr (std::is_convertible_v<F, Function> && !std::is_same_v<F, std::nullptr_t>) {
      plain_ = static_cast<Function>(fn);
    } else {
      fn_ = std::function<Value()>(std::forward<Fn>(fn));
    }
  }

  bool valid() const { return plain_ != nullptr || read_ != nullptr || static_cast<bool>(fn_); }
  const char* proc() const { return proc_; }
  int line() const { return line_; }
  // The function of a block without captured state, else nullptr.
  Function function() const { return plain_; }
  // A block that is the value of one name, and that name.
  bool names_value() const { return read_ != nullptr; }
  Symbol name() const { return name_; }

  // Declares the names the block reads (see above); the block is returned.
  Block reads(std::initializer_list<Symbol> names) const {
    Block b = *this;
    b.reads_ = std::make_shared<const std::vector<Symbol>>(names);
    return b;
  }
  // The declared names, or nullptr for a block that declares nothing.
  const std::vector<Symbol>* declared_reads() const { return reads_.get(); }
  // Declares the fields the block assigns (it must declare its reads too).
  Block writes(std::initializer_list<Symbol> fields) const {
    Block b = *this;
    b.writes_ = std::make_shared<const std::vector<Symbol>>(fields);
    return b;
  }
  // The declared fields assigned; nullptr for a block that declares none
  // (a block that declares its reads and not its writes assigns nothing).
  const std::vector<Symbol>* declared_writes() const { return writes_.get(); }
  // The same block declaring nothing: for a declaration that does not hold
  // where the block runs (a declared field that the table lacks).
  Block undeclared() const {
    Block b = *this;
    b.reads_.reset();
    b.writes_.reset();
    return b;
  }

  Value eval() const {
    BlockFrame frame(proc_, line_);
#ifndef NDEBUG
    DeclaredReads check(reads_.get(), writes_.get());
#endif
    if (plain_ != nullptr) return plain_();
    if (read_ != nullptr) return read_(name_);
    return fn_();
  }

 private:
  const char* proc_ = "";
  int line_ = 0;
  Function plain_ = nullptr;
  NameReader read_ = nullptr;
  Symbol name_ = 0;
  std::function<Value()> fn_;
  std::shared_ptr<const std::vector<Symbol>> reads_;
  std::shared_ptr<const std::vector<Symbol>> writes_;
};

}  // namespace tavix
