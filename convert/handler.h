// What the pass tells its handler. The pass is a template over the handler,
// so that the command's handler costs no call per event; any type with these
// members will do:
//
//   bool begin(long long num)    a table starts, numbered num; false refuses
//                                it, and the rest of the input is abandoned
//   void end(long long num)      the current table ends (its file ends with
//                                a line break)
//   void row()                   a row starts after something else in the
//                                current table: a line break
//   void cell()                  a cell starts after another in its row: a tab
//   void text(const unsigned char *p, size_t n)
//                                cell text, as it stands in the input
//   void ref(unsigned char b)    a character reference, decoded to b
//   void nested(long long num)   the table numbered num, which has just
//                                ended, is named here; -1 for the ignored one
//   void deep()                  a ninth nested table, ignored
//   void unmatched(long long num)  an end tag with no table open; num names
//                                the table last current: -2 for none yet,
//                                -1 for the ignored one
//   void missing(long long num)  the input ended with table num open; its
//                                end follows
//
// and, if it likes, to take cell text straight into a buffer of its own, a
// block of 16 bytes at a time, in place of text():
//
//   unsigned char *spare()       where the next text byte goes, with room
//                                for 16
//   void used(size_t n)          n bytes have been put there
//
// and, if it says so with
//
//   static constexpr bool dropsstrays = true;
//
// row(), cell(), text and references also while no table is open, or while
// a ninth nested table is ignored (from deep() to the next nested() or
// end()), all of which it drops: the pass then spares a test at each row and
// cell.
//
// and, if it says so with
//
//   static constexpr bool roomperpiece = true;
//   void piece()                 a piece is to be scanned
//
// that it makes room in piece() for pieceout bytes in the current table,
// and again whenever another table becomes current or it has written bytes
// of its own: it then tests for room at no byte the pass puts.
//
// Events come in the order the bytes they stand for are written to a table
// file. Text and references always go to the current table.
#pragma once
