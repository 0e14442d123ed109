'use strict';
// Script classes of messages, over a small schema with every field kind
// (jsmsg_testschema.node, built from cirrolanode/jsmsg/testschema).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { execFileSync } = require('child_process');
const { load, addonPath } = require('../../testing/addons');
const support = require('../jsmsg/testschema/test_support');

const m = load('jsmsg_testschema');
const hooks = m.__hooks;
const protoFile = path.join(__dirname, '..', 'jsmsg', 'testschema', 'jsmsg_test.proto');
const schema = support.schemaMessages(protoFile);

const throwsText = (fn, text) => assert.throws(fn, (e) => e instanceof Error && e.message === text);
const NUM = 'the argument type must be a number';
const ENUM_NUM = 'the argument type must be an number';
const STR = 'the argument type must be a string';
const HEX = 'the argument type must be a hex string';
const BOOL = 'the argument type must be a boolean';
const OBJ = 'the argument type must be an object';
const ARR = 'the argument type must be an array';
const RANGE = 'required index is out of range';

// protobufjs reads what the classes serialize: an independent decoder.
function decode(typeName, obj) {
  const type = schema.root.lookupType(`jsmsgtest.${typeName}`);
  return type.decode(Buffer.from(hooks.serialize(obj), 'hex'));
}

test('exports hold every class in declaration order with its methods in order', () => {
  assert.deepEqual(Object.keys(m), schema.messages.map((x) => x.name));
  for (const msg of schema.messages) {
    const methods = support.prototypeMethods(m[msg.name]);
    assert.deepEqual(methods, support.expectedMethods(msg.fields), msg.name);
    const singular = msg.fields.filter((f) => !f.repeated).length;
    const lists = msg.fields.length - singular;
    assert.equal(methods.length, 1 + 2 * singular + 6 * lists);
    assert.equal(m[msg.name].name, msg.name);
    for (const name of methods) assert.equal(m[msg.name].prototype[name].name, name);
  }
  assert.deepEqual(support.prototypeMethods(m.Empty), ['toJsObject']);
  // C++ keywords as field names keep their schema spelling.
  assert.deepEqual(support.prototypeMethods(m.Keywords), ['toJsObject', 'class', 'set_class', 'delete', 'set_delete']);
});

test('a class is made on first use: objects made before its export is read are of it', () => {
  // A process of its own, so that no class has been read yet.
  const script = `
    const assert = require('node:assert/strict');
    const m = require(${JSON.stringify(addonPath('jsmsg_testschema'))});
    const all = new m.AllKinds({ f_msg: { n: 3 } });
    const view = all.f_msg();          // of class Inner, not read from the exports yet
    const d = Object.getOwnPropertyDescriptor(m, 'Inner');
    assert.equal(typeof d.value, 'function');
    assert.ok(d.writable && d.enumerable && d.configurable);
    assert.ok(view instanceof m.Inner);
    assert.equal(m.Inner, d.value);
    assert.equal(m.Inner.name, 'Inner');
    const other = new m.AllKinds();
    other.set_f_msg(view);
    assert.equal(other.f_msg().n(), 3);
    assert.throws(() => other.set_f_msg(new m.Tree()), /the argument type must be an object/);
    assert.deepEqual(Object.keys(m).slice(0, 3), ['Inner', 'Strict', 'AllKinds']);
  `;
  execFileSync(process.execPath, ['-e', script], { stdio: 'inherit' });
});

test('construction: every form without an object gives an empty message', () => {
  const allNull = new m.AllKinds().toJsObject();
  for (const [k, v] of Object.entries(allNull)) {
    assert.ok(v === null || (Array.isArray(v) && v.length === 0), k);
  }
  for (const arg of [undefined, null, 5, 'text', true]) {
    const o = new m.AllKinds(arg);
    assert.ok(o instanceof m.AllKinds);
    assert.deepEqual(o.toJsObject(), allNull);
  }
  assert.deepEqual(new m.AllKinds({}).toJsObject(), allNull);
  const plain = m.AllKinds({ f_int32: 3 }, { f_int32: 4 });
  assert.ok(plain instanceof m.AllKinds);
  assert.equal(plain.f_int32(), 3);
  assert.equal(new m.AllKinds({ f_int32: 3 }, { f_int32: 4 }).f_int32(), 3);
  assert.ok(m.AllKinds() instanceof m.AllKinds);
  // A class without fields reads nothing of its argument.
  assert.deepEqual(new m.Empty({ a: 1 }).toJsObject(), {});
});

test('toJsObject: keys in declaration order, unset null, lists as arrays, a snapshot', () => {
  const o = new m.AllKinds();
  const plain = o.toJsObject();
  assert.deepEqual(Object.keys(plain), schema.messages.find((x) => x.name === 'AllKinds').fields.map((f) => f.name));
  o.set_f_bool(false);
  o.set_f_string('');
  const p2 = o.toJsObject();
  assert.equal(p2.f_bool, false);
  assert.equal(p2.f_string, '');
  assert.notEqual(o.toJsObject(), o.toJsObject());
  p2.f_int32 = 5;
  assert.equal(o.f_int32(), 0);
  assert.equal(Object.getPrototypeOf(p2), Object.prototype);
});

test('plain object to message: conversions per field kind', () => {
  const cases = [
    ['f_int32', 12.9, 12], ['f_int32', -12.9, -12], ['f_int32', '12', 12], ['f_int32', true, 1],
    ['f_int32', 2 ** 40, -2147483648], ['f_int32', NaN, -2147483648],
    ['f_uint32', -1, 4294967295], ['f_uint32', 4294967296, 0], ['f_uint32', 2.9, 2],
    ['f_int64', -1, -1], ['f_int64', 2 ** 53, 2 ** 53],
    ['f_uint64', -1, 2 ** 64], ['f_uint64', 2 ** 63, 2 ** 63], ['f_uint64', Infinity, 2 ** 63],
    ['f_float', 0.1, 0.10000000149011612], ['f_float', 1e300, Infinity],
    ['f_double', 0.1, 0.1],
    ['f_bool', 'false', true], ['f_bool', 0, false], ['f_bool', '', false], ['f_bool', {}, true],
    ['f_enum', 2, 2], ['f_enum', '2', 2], ['f_enum', 4294967298, 2],
    ['f_string', 123, '123'], ['f_string', 'a\u0000b', 'a'], ['f_string', 'x'.repeat(3000), 'x'.repeat(3000)],
    ['f_string', '\ud800', '\ufffd'],
    ['f_bytes', '0a0B', '0a0b'], ['f_bytes', '', ''],
    ['color', 5, 5],
  ];
  for (const [field, value, expected] of cases) {
    const o = new m.AllKinds({ [field]: value });
    assert.equal(o.toJsObject()[field], expected, `${field} <- ${String(value)}`);
  }
  // Sub-messages and lists.
  const o = new m.AllKinds({
    f_msg: 5,
    l_msg: [{ n: 1 }, { s: 'x', ids: [3] }],
    l_uint64: [1, '2', null, 2.9, -1],
    l_string: ['a', 5, null],
    l_bytes: ['0a0b', 'zz'],
    l_sint32: [2.9, -2.9],
    l_uint32: [-1, 4294967296],
    strict: {},
  });
  const p = o.toJsObject();
  assert.deepEqual(p.f_msg, { n: null, s: null, ids: [] });
  assert.deepEqual(p.l_msg, [{ n: 1, s: null, ids: [] }, { n: null, s: 'x', ids: [3] }]);
  assert.deepEqual(p.l_uint64, [1, 2, 0, 2, 2 ** 64]);
  assert.deepEqual(p.l_string, ['a', '5', 'null']);
  assert.deepEqual(p.l_bytes, ['0a0b', '']);
  assert.deepEqual(p.l_sint32, [2, -2]);
  assert.deepEqual(p.l_uint32, [4294967295, 0]);
  assert.deepEqual(p.strict, { must: null, note: null });
  // null and undefined leave fields unset; getters run once each, in order.
  const seen = [];
  const src = {};
  for (const f of ['f_int32', 'f_uint32', 'f_msg', 'l_msg', 'color']) {
    Object.defineProperty(src, f, { get() { seen.push(f); return null; }, enumerable: true });
  }
  assert.deepEqual(new m.AllKinds(src).toJsObject(), new m.AllKinds().toJsObject());
  assert.deepEqual(seen, ['f_int32', 'f_uint32', 'f_msg', 'l_msg', 'color']);
  // Inherited properties count.
  assert.equal(new m.AllKinds(Object.create({ f_int32: 8 })).f_int32(), 8);
  // A wrapper given as a plain object is read like any object: its
  // properties are its methods, not its values.
  const w = new m.Strict({ must: 4, note: 'n' });
  const read = new m.AllKinds({ strict: w }).toJsObject().strict;
  assert.notEqual(read.must, 4);
  assert.notEqual(read.note, 'n');
});

test('plain object to message: refusals end in a script error', () => {
  const cases = [
    [{ f_enum: 3 }, "the value is not one of the enumeration's values"],
    [{ color: 2 }, "the value is not one of the enumeration's values"],
    [{ f_msg: { ids: 5 } }, ARR],
    [{ l_msg: [null] }, OBJ],
    [{ l_string: 'abc' }, ARR],
  ];
  for (const [src, text] of cases) throwsText(() => new m.AllKinds(src), text);
  throwsText(() => m.AllKinds({ f_enum: 0 }), "the value is not one of the enumeration's values");
  // A throwing getter or conversion reaches the script.
  assert.throws(() => new m.AllKinds({ get f_int32() { throw new RangeError('boom'); } }), RangeError);
  assert.throws(() => new m.AllKinds({ f_int32: Symbol('s') }), TypeError);
  assert.throws(() => new m.AllKinds({ f_string: { toString() { throw new SyntaxError('x'); } } }), SyntaxError);
});

test('cyclic and very deep plain objects end in a script error', () => {
  const cyclic = { name: 'a' };
  cyclic.child = cyclic;
  throwsText(() => new m.Tree(cyclic), 'the object contains itself');
  const viaList = { kids: [] };
  viaList.kids.push({ kids: [viaList, viaList] }, viaList);
  throwsText(() => new m.Tree(viaList), 'the object contains itself');
  let deep = {};
  for (let i = 0; i < 5000; i++) deep = { child: deep };
  throwsText(() => new m.Tree(deep), 'the object is nested too deeply');
  // A shared (not cyclic) sub-object is fine.
  const leaf = { name: 'leaf' };
  assert.deepEqual(new m.Tree({ kids: [leaf, leaf] }).kids_size(), 2);
  let ok = {};
  for (let i = 0; i < 50; i++) ok = { child: ok };
  assert.ok(new m.Tree(ok).toJsObject().child.child);
});

test('large messages convert exactly, both ways', () => {
  // Long enough that both conversions hand their data over in several parts.
  const kids = Array.from({ length: 3000 }, (_, i) => ({
    name: `kid ${i}${'é'.repeat(i % 3)}${i % 5 ? '' : '\u6587'}`,
    child: i % 7 ? null : { name: `c${i}`, child: null, kids: [] },
    kids: i % 11 ? [] : [{ name: null, child: null, kids: [] }],
  }));
  const tree = { name: 'root', child: null, kids };
  assert.deepEqual(new m.Tree(tree).toJsObject(), tree);
  const all = {
    f_string: 'first',
    l_msg: Array.from({ length: 2500 }, (_, i) => ({ n: i - 1000, s: i % 3 ? `s${i}` : null, ids: [i, 2 ** 40 + i] })),
    l_string: Array.from({ length: 5000 }, (_, i) => `t${i}`),
    l_bytes: Array.from({ length: 1500 }, (_, i) => (i * 7919).toString(16).padStart(8, '0')),
    l_uint64: Array.from({ length: 20000 }, (_, i) => i * 3),
    l_int32: Array.from({ length: 9000 }, (_, i) => 0 - i || 0),
    color: 5,
  };
  const o = new m.AllKinds(all);
  const plain = o.toJsObject();
  for (const [k, v] of Object.entries(all)) assert.deepEqual(plain[k], v, k);
  assert.deepEqual(new m.AllKinds(plain).toJsObject(), plain);
  // What was stored, read by an independent decoder.
  const decoded = decode('AllKinds', o);
  assert.equal(decoded.l_msg.length, 2500);
  assert.equal(decoded.l_msg[2498].s, 's2498');
  assert.equal(decoded.l_msg[2499].s, '');  // unset (2499 % 3 == 0)
  assert.equal(decoded.l_msg[2499].n, 1499);
  assert.equal(Number(decoded.l_msg[1234].ids[1]), 2 ** 40 + 1234);
  assert.equal(decoded.l_string[4999], 't4999');
  assert.equal(Buffer.from(decoded.l_bytes[1499]).toString('hex'), all.l_bytes[1499]);
  assert.equal(Number(decoded.l_uint64[19999]), 59997);
  assert.equal(decoded.l_int32[8999], -8999);
});

test('a getter may convert other messages while its own object is read', () => {
  const src = {
    get f_int32() { return new m.Inner({ n: 7, s: 'inner' }).n(); },
    get f_string() { return JSON.stringify(new m.Inner({ s: 'deep', ids: [1, 2] }).toJsObject()); },
    l_msg: [{
      n: 1,
      get s() {
        return String(new m.AllKinds({ l_string: Array.from({ length: 2000 }, (_, i) => `t${i}`) }).l_string_size());
      },
    }],
    l_string: Array.from({ length: 3000 }, (_, i) => `outer${i}`),
  };
  const o = new m.AllKinds(src);
  assert.equal(o.f_int32(), 7);
  assert.equal(o.f_string(), '{"n":null,"s":"deep","ids":[1,2]}');
  assert.equal(o.l_msg_at_index(0).s(), '2000');
  assert.equal(o.l_string_size(), 3000);
  assert.equal(o.l_string_at_index(2999), 'outer2999');
  // A refusal half-way leaves nothing behind for the next conversion.
  assert.throws(() => new m.AllKinds({
    l_string: Array.from({ length: 3000 }, (_, i) => `a${i}`),
    get strict() { throw new RangeError('stop'); },
  }), RangeError);
  assert.deepEqual(new m.AllKinds({ l_string: ['x'] }).toJsObject().l_string, ['x']);
});

test('scalar accessors: getters, setters and their errors', () => {
  const o = new m.AllKinds();
  // Defaults while unset.
  const defaults = { f_int32: 0, f_uint32: 0, f_int64: 0, f_uint64: 0, f_float: 0, f_double: 0, f_bool: false,
    f_enum: 1, f_string: '', f_bytes: '', f_default: 6, color: 1 };
  for (const [f, v] of Object.entries(defaults)) assert.equal(o[f](), v, f);
  assert.equal(o.toJsObject().f_default, null);
  const sets = [
    ['f_int32', 12.9, 12], ['f_int32', -12.9, -12], ['f_int32', 2 ** 31, -2147483648],
    ['f_uint32', -1, 4294967295], ['f_uint32', 4294967296, 0], ['f_uint32', 2.9, 2],
    ['f_int64', 2 ** 53 + 2, 2 ** 53 + 2], ['f_int64', -1, -1],
    ['f_uint64', -1, 2 ** 64], ['f_uint64', 2 ** 63, 2 ** 63],
    ['f_float', 0.1, 0.10000000149011612], ['f_double', -0.5, -0.5],
    ['f_bool', true, true], ['f_bool', false, false],
    ['f_enum', 2, 2], ['f_enum', 2.7, 2], ['f_enum', 4294967297, 1],
    ['f_string', 'a\u0000b', 'a'], ['f_string', 'žluť', 'žluť'],
    ['f_bytes', '0a0b', '0a0b'], ['f_bytes', 'FF00', 'ff00'], ['f_bytes', '0a\u00000b', '0a'],
    ['color', 0, 0],
  ];
  for (const [f, value, expected] of sets) {
    const x = new m.AllKinds();
    assert.equal(x[`set_${f}`](value), undefined);
    assert.equal(x[f](), expected, `${f} <- ${value}`);
    assert.equal(x.toJsObject()[f], expected);
    assert.equal(x[f](1, 2, 3), expected);
  }
  const errors = [
    ['f_int32', ['12', null, undefined, new Number(1), 1n, true]], ['f_uint32', ['1']], ['f_int64', [{}]],
    ['f_uint64', ['1']], ['f_float', [[]]], ['f_double', [null]],
    ['f_bool', [1, 0, 'true', new Boolean(true), null]],
    ['f_enum', ['2', null, true]], ['color', ['1']],
    ['f_string', [123, null, new String('x'), undefined]],
    ['f_bytes', [123, null]],
  ];
  const textOf = { f_bool: BOOL, f_enum: ENUM_NUM, color: ENUM_NUM, f_string: STR, f_bytes: HEX };
  for (const [f, values] of errors) {
    for (const value of values) {
      const x = new m.AllKinds({ [f]: f === 'f_bool' ? true : f === 'f_string' ? 'keep' : f === 'f_bytes' ? '01' : 1 });
      const before = x.toJsObject();
      throwsText(() => x[`set_${f}`](value), textOf[f] || NUM);
      assert.deepEqual(x.toJsObject(), before, `${f} unchanged after ${String(value)}`);
    }
    throwsText(() => new m.AllKinds()[`set_${f}`](), textOf[f] || NUM);
  }
  // Enumeration values outside the enumeration are refused and store nothing.
  const e = new m.AllKinds();
  e.set_f_enum(2);
  assert.throws(() => e.set_f_enum(3), Error);
  assert.throws(() => e.set_color(2), Error);
  assert.equal(e.f_enum(), 2);
  assert.equal(e.toJsObject().color, null);
});

test('message fields: views, presence and re-pointing', () => {
  const o = new m.AllKinds();
  const v1 = o.f_msg();
  const v2 = o.f_msg();
  assert.notEqual(v1, v2);
  assert.ok(v1 instanceof m.Inner);
  // A read alone adds nothing to the message (nor to what it serializes).
  assert.equal(o.toJsObject().f_msg, null);
  assert.equal(hooks.serialize(o), '');
  v1.set_n(4);
  assert.deepEqual(o.toJsObject().f_msg, { n: 4, s: null, ids: [] });
  assert.equal(v2.n(), 4);
  // A required field of a sub-message type: reading leaves the message complete.
  const r = new m.AllKinds({ f_int32: 1 });
  r.strict().note();
  assert.equal(hooks.isInitialized(r), true);
  assert.equal(r.toJsObject().strict, null);
  // Writes through views of views mark every level present.
  const h = new m.Holder();
  h.all().f_msg().add_ids([7]);
  assert.deepEqual(h.toJsObject().all.f_msg.ids, [7]);
  assert.deepEqual(decode('Holder', h).all.f_msg.ids.map(Number), [7]);
  const h2 = new m.Holder();
  h2.all().l_msg();
  h2.empty();
  assert.deepEqual(h2.toJsObject(), { empty: null, all: null, empties: [] });
  // set_ copies the argument in and turns it into a view.
  const e = new m.Inner({ n: 1, ids: [1, 2] });
  const eView = e.ids_size();
  assert.equal(eView, 2);
  const oldTreeView = new m.Tree({ name: 'old', child: { name: 'c' } });
  const oldChild = oldTreeView.child();
  const t = new m.Tree();
  assert.equal(t.set_child(oldTreeView), undefined);
  assert.equal(hooks.showsWhole(oldTreeView), false);
  oldTreeView.set_name('changed');
  assert.equal(t.child().name(), 'changed');
  assert.equal(oldChild.name(), 'c'); // taken before: still the old message
  // Refusals.
  for (const bad of [{}, [], null, undefined, 5, new m.Tree(), new m.Strict()]) {
    throwsText(() => o.set_f_msg(bad), OBJ);
  }
  // Setting the view of the field itself: nothing is copied, the field is present.
  const fresh = new m.AllKinds();
  const view = fresh.f_msg();
  fresh.set_f_msg(view);
  assert.deepEqual(fresh.toJsObject().f_msg, { n: null, s: null, ids: [] });
  // A field of a type without fields.
  const hh = new m.Holder();
  hh.set_empty(new m.Empty());
  assert.deepEqual(hh.toJsObject().empty, {});
});

test('a message copied into its own descendant or ancestor stays sound', () => {
  const t = new m.Tree({ name: 'root', child: { name: 'a', child: { name: 'b' } } });
  const a = t.child();
  a.set_child(t); // the whole tree into its own grandchild's place
  assert.equal(hooks.showsWhole(t), false); // t now shows the copy
  assert.deepEqual(a.toJsObject().child.child.child, { name: 'b', child: null, kids: [] });
  assert.equal(a.child().name(), 'root');
  assert.equal(t.child().child().name(), 'b');
  const t2 = new m.Tree({ name: 'r', child: { name: 'c', child: { name: 'g' } } });
  const g = t2.child().child();
  t2.set_child(g); // a descendant into its ancestor's place
  assert.equal(t2.child().name(), 'g');
  assert.equal(t2.child().child().name(), '');
  const k = new m.Tree({ kids: [{ name: 'x' }, { name: 'y' }] });
  k.set_kids([k.kids_at_index(1), k.kids_at_index(0)]);
  assert.deepEqual(k.toJsObject().kids.map((x) => x.name), ['y', 'x']);
  const top = k.kids_at_index(1).kids(); // keeps a way into the tree
  k.set_kids_at_index(0, k); // k now shows element 0, a copy of the old k
  assert.equal(k.kids_size(), 2);
  assert.deepEqual(k.toJsObject().kids.map((x) => x.name), ['y', 'x']);
  assert.deepEqual(top, []);
  const self = new m.Tree({ name: 's' });
  self.add_kids([self, self]);
  // self shows the second new element: a copy of the first, which is a copy
  // of the root as it was once the first element had been added.
  assert.deepEqual(self.toJsObject(), { name: 's', child: null, kids: [{ name: null, child: null, kids: [] }] });
});

test('toJsObject of a message nested deeper than the limit throws', () => {
  // Scripts cannot build such a message (see the next test); a parsed one can be.
  const t = hooks.deepTree(150);
  throwsText(() => t.toJsObject(), 'the message is nested too deeply');
  let v = t;
  for (let i = 0; i < 100; i++) v = v.child();
  assert.equal(v.toJsObject().child.child.name, null);
  const fits = hooks.deepTree(100);
  let bottom = fits.toJsObject();
  for (let i = 0; i < 100; i++) bottom = bottom.child;
  assert.equal(bottom.name, 'deep');
});

test('accessors keep every message within the nesting bound', async () => {
  const DEEP = 'the message is nested too deeply';
  // Views: a message may lie 100 levels below its top-level message, not 101.
  const t = new m.Tree();
  let v = t;
  for (let i = 0; i < 100; i++) v = v.child();
  v.set_name('bottom');
  throwsText(() => v.child(), DEEP);
  // So a chain of tens of thousands of levels cannot be built any more.
  let w = new m.Tree();
  let levels = 0;
  throwsText(() => { for (; levels < 60000; levels++) w = w.child(); }, DEEP);
  assert.equal(levels, 100);
  // The same through lists: element views and appended copies.
  const l = new m.Tree();
  let x = l;
  for (let i = 0; i < 100; i++) {
    x.add_kids([new m.Tree({ name: `k${i}` })]);
    x = x.kids_at_index(0);
  }
  throwsText(() => x.add_kids([new m.Tree()]), DEEP);
  assert.equal(x.kids_size(), 0);
  assert.deepEqual(x.kids(), []);
  assert.equal(l.toJsObject().kids[0].kids[0].name, 'k1');

  // The whole chain converts both ways.
  const plain = t.toJsObject();
  let p = plain;
  for (let i = 0; i < 100; i++) p = p.child;
  assert.equal(p.name, 'bottom');
  assert.deepEqual(new m.Tree(plain).toJsObject(), plain);
  // Copies: a copy that would reach below the bound is refused and changes nothing.
  const holder = new m.Tree({ name: 'holder', kids: [{ name: 'keep' }] });
  const before = holder.toJsObject();
  throwsText(() => holder.set_child(t), DEEP);
  throwsText(() => holder.add_kids([t]), DEEP);
  throwsText(() => holder.set_kids([t]), DEEP);
  throwsText(() => holder.set_kids([new m.Tree(), t]), DEEP);
  throwsText(() => holder.set_kids_at_index(0, t), DEEP);
  throwsText(() => t.set_child(t), DEEP);
  assert.deepEqual(holder.toJsObject(), before);
  assert.equal(hooks.showsWhole(t), true);
  assert.deepEqual(t.toJsObject(), plain);
  // One level less fits: 99 levels below t's child, put one level down.
  holder.set_child(t.child());
  let c = holder.toJsObject().child;
  for (let i = 0; i < 99; i++) c = c.child;
  assert.equal(c.name, 'bottom');
  holder.set_kids_at_index(0, t.child());
  assert.equal(holder.kids_size(), 1);

  // Chains at the bound are collected without harm, views included.
  let collected = 0;
  const registry = new FinalizationRegistry(() => { collected++; });
  (() => {
    for (let n = 0; n < 20; n++) {
      const top = new m.Tree(plain);
      let view = top;
      for (let i = 0; i < 100; i++) view = view.child();
      registry.register(top, n);
      registry.register(view, n);
    }
  })();
  assert.ok(await support.collectUntil(() => collected === 40), `collected ${collected} of 40`);
});

test('lists of numbers', () => {
  const o = new m.AllKinds();
  assert.equal(o.add_l_uint64([1, '2', null, 2.9, -1]), undefined);
  assert.deepEqual(o.l_uint64(), [1, 2, 0, 2, 2 ** 64]);
  assert.equal(o.l_uint64_size(), 5);
  o.add_l_uint32([-1, 4294967296]);
  assert.deepEqual(o.l_uint32(), [4294967295, 0]);
  o.add_l_int32([2.9, -2.9]);
  assert.deepEqual(o.l_int32(), [2, -2]);
  o.set_l_uint64([]);
  assert.equal(o.l_uint64_size(), 0);
  assert.deepEqual(o.toJsObject().l_uint64, []);
  o.set_l_uint64([1, 2, 3, 4, 5]);
  for (const bad of [5, {}, null, undefined, '1,2', new Uint8Array(2)]) {
    throwsText(() => o.set_l_uint64(bad), ARR);
    throwsText(() => o.add_l_uint64(bad), ARR);
  }
  assert.equal(o.l_uint64_size(), 5);
  throwsText(() => new m.AllKinds().l_uint64_at_index(0), RANGE);
  throwsText(() => o.l_uint64_at_index(5), RANGE);
  throwsText(() => o.l_uint64_at_index(-1), RANGE);
  throwsText(() => o.l_uint64_at_index('0'), NUM);
  assert.equal(o.l_uint64_at_index(1.9), 2);
  assert.equal(o.l_uint64_at_index(4294967296), 1);
  assert.equal(o.l_uint64_at_index(NaN), 1);
  throwsText(() => o.set_l_uint64_at_index('1', 5), NUM);
  throwsText(() => o.set_l_uint64_at_index(1, '5'), NUM);
  throwsText(() => o.set_l_uint64_at_index(9, 5), RANGE);
  o.set_l_uint64_at_index(1, -1);
  assert.equal(o.l_uint64_at_index(1), 2 ** 64);
  const arr = o.l_uint64();
  arr.push(9);
  assert.equal(o.l_uint64_size(), 5);
  // Elements read through getters run in order; the length is read again.
  const grow = [1, 2];
  Object.defineProperty(grow, 1, { get() { grow.push(3); return 2; } });
  const g = new m.AllKinds();
  g.add_l_int32(grow);
  assert.deepEqual(g.l_int32(), [1, 2, 3]);
});

test('lists of strings and bytes', () => {
  const o = new m.AllKinds();
  o.add_l_string(['a', 5, null, 'x\u0000y']);
  assert.deepEqual(o.l_string(), ['a', '5', 'null', 'x']);
  throwsText(() => o.set_l_string_at_index(0, 5), STR);
  throwsText(() => o.set_l_string_at_index('0', 'x'), STR);
  throwsText(() => o.set_l_string_at_index(4, 'x'), RANGE);
  throwsText(() => o.l_string_at_index('0'), NUM);
  o.set_l_string_at_index(1, 'five');
  assert.equal(o.l_string_at_index(1), 'five');
  o.add_l_bytes(['0a0b', '']);
  assert.deepEqual(o.l_bytes(), ['0a0b', '']);
  throwsText(() => o.set_l_bytes_at_index(0, 10), STR);
  o.set_l_bytes_at_index(1, 'ff');
  assert.deepEqual(decode('AllKinds', o).l_bytes.map((b) => Buffer.from(b).toString('hex')), ['0a0b', 'ff']);
  o.set_l_string(['only']);
  assert.deepEqual(o.toJsObject().l_string, ['only']);
});

test('lists of messages: views, copies and refusals', () => {
  const o = new m.AllKinds();
  const a = new m.Inner({ n: 1 });
  const b = new m.Inner({ n: 2 });
  o.add_l_msg([a, b]);
  assert.deepEqual(o.toJsObject().l_msg.map((x) => x.n), [1, 2]);
  a.set_n(10); // a now shows element 0
  assert.equal(o.l_msg_at_index(0).n(), 10);
  const c = new m.Inner({ n: 3 });
  o.add_l_msg([c, c]);
  assert.equal(o.l_msg_size(), 4);
  c.set_n(33);
  assert.deepEqual(o.toJsObject().l_msg.map((x) => x.n), [10, 2, 3, 33]);
  const views = o.l_msg();
  views[1].set_s('through a view');
  assert.equal(o.l_msg_at_index(1).s(), 'through a view');
  views.push(new m.Inner());
  assert.equal(o.l_msg_size(), 4);
  // A refused element stops the method; elements before it stay.
  throwsText(() => o.add_l_msg([new m.Inner({ n: 5 }), {}, new m.Inner()]), OBJ);
  assert.equal(o.l_msg_size(), 5);
  throwsText(() => o.set_l_msg([new m.Inner({ n: 6 }), new m.Tree()]), OBJ);
  assert.equal(o.l_msg_size(), 1);
  throwsText(() => o.set_l_msg_at_index('0', new m.Inner()), OBJ);
  throwsText(() => o.set_l_msg_at_index(0, {}), OBJ);
  throwsText(() => o.set_l_msg_at_index(1, new m.Inner()), RANGE);
  throwsText(() => o.l_msg_at_index('0'), NUM);
  // Views of elements follow the element objects when the list is replaced.
  const v0 = o.l_msg_at_index(0);
  o.set_l_msg([new m.Inner({ n: 77 })]);
  assert.equal(v0.n(), 77);
  o.set_l_msg([]);
  assert.equal(o.l_msg_size(), 0);
  assert.equal(v0.n(), 0);
  const d = new m.Inner({ n: 8 });
  o.add_l_msg([d]);
  o.set_l_msg_at_index(0, new m.Inner({ n: 9 }));
  assert.equal(d.n(), 9);
});

test('views keep their top-level message alive after the parent object is collected', async () => {
  let parent = new m.AllKinds({ f_msg: { n: 5, s: 'kept' }, l_msg: [{ n: 1 }, { n: 2 }] });
  const view = parent.f_msg();
  const element = parent.l_msg_at_index(1);
  assert.equal(hooks.ownerShares(view), 3);
  parent = null;
  assert.ok(await support.collectUntil(() => hooks.ownerShares(view) === 2), 'parent wrapper collected');
  assert.equal(view.s(), 'kept');
  view.set_n(6);
  assert.equal(view.toJsObject().n, 6);
  assert.equal(element.n(), 2);
});

test('SDK results, factories and the shared message', async () => {
  assert.equal(hooks.nullResult(), null);
  let r = hooks.sdkResult('result');
  assert.ok(r instanceof m.AllKinds);
  assert.equal(hooks.dropSdkResult(), 1); // the object still holds it
  assert.equal(r.f_string(), 'result');
  assert.equal(hooks.adoptedResult().f_int32(), 7);
  assert.deepEqual(hooks.emptyResult().toJsObject(), new m.AllKinds().toJsObject());
  // A whole message is handed over as itself: later changes are seen.
  const whole = new m.AllKinds({ f_string: 'one' });
  assert.equal(hooks.takeShared(whole), true);
  whole.set_f_string('two');
  assert.equal(hooks.sharedString(), 'two');
  // A view passes a copy.
  const h = new m.Holder({ all: { f_string: 'v1' } });
  const view = h.all();
  assert.equal(hooks.takeShared(view), false);
  view.set_f_string('v2');
  assert.equal(hooks.sharedString(), 'v1');
  assert.equal(hooks.takeShared(new m.Inner()), null);
  hooks.releaseShared();
  r = null;
});

test('methods refuse objects of another class with the engine type error', () => {
  const tree = new m.Tree();
  assert.throws(() => m.AllKinds.prototype.toJsObject.call(tree), TypeError);
  assert.throws(() => m.AllKinds.prototype.f_int32.call({}), TypeError);
  assert.throws(() => m.Inner.prototype.set_n.call(new m.AllKinds(), 1), TypeError);
});

test('round trip: toJsObject -> constructor -> toJsObject', () => {
  const full = {
    f_int32: -5, f_uint32: 4000000000, f_int64: -(2 ** 50), f_uint64: 2 ** 60, f_float: 1.5, f_double: Math.PI,
    f_bool: false, f_enum: 2, f_string: 'héllo', f_bytes: '00ff10', f_msg: { n: 1, s: null, ids: [1, 2] },
    l_msg: [{ n: null, s: 'a', ids: [] }, { n: 3, s: null, ids: [] }], l_string: ['x', ''], l_bytes: ['', 'ab'],
    l_uint64: [0, 2 ** 63], l_uint32: [1], l_int32: [-1], l_sint32: [-7], f_default: 0, color: 0,
    strict: { must: 1, note: '' },
  };
  const first = new m.AllKinds(full).toJsObject();
  assert.deepEqual(first, full);
  assert.deepEqual(new m.AllKinds(first).toJsObject(), first);
  // And through the wire: protobufjs decodes what was built.
  const decoded = decode('AllKinds', new m.AllKinds(full));
  assert.equal(decoded.f_string, 'héllo');
  assert.equal(Buffer.from(decoded.f_bytes).toString('hex'), '00ff10');
  assert.equal(decoded.f_msg.ids.length, 2);
  assert.equal(decoded.strict.must, 1);
  assert.equal(decoded.l_sint32[0], -7);
});
