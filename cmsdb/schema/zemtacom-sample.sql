-- Rows of the sample installation's common file, run after zemtacom.sql:
-- the column metadata (Japanese and English names) of the user directory
-- (table 000000000011) and of the memo table of the example program (private
-- table 000000000021), one view over each with the columns it lists, and the
-- view id counter. No user: an installation adds its users itself.
--
-- Column types used here: 1 one-line text, 2 multi-line text, 17 attachment
-- files. Flags are "1" (on) or "0". View ids are the ids the view counter
-- issues for 2011-03-07 09:00:00, so ids issued later sort after them.

INSERT INTO ZEMTATM_COLUMN
  (TABLE_ID, COLUMN_ID, COLUMN_TYPE, COLUMN_LEN, NOCHG, MUSTCHK, PKEY, UNIQ,
   NAME_A, NOTE, SEQNO, REGIST_DATE)
VALUES
  ('000000000011', 1, 1,   64, '0', '1', '0', '0', 'COL000000001', 'display name',     1, '20110307090000'),
  ('000000000011', 2, 1,   64, '0', '0', '0', '1', 'COL000000002', 'login id',         2, '20110307090000'),
  ('000000000011', 4, 1,  256, '0', '0', '0', '0', 'COL000000004', 'mail address',     4, '20110307090000'),
  ('000000000021', 1, 1,  100, '0', '1', '0', '0', 'COL000000001', 'memo title',       1, '20110307090000'),
  ('000000000021', 2, 2, 4000, '0', '0', '0', '0', 'COL000000002', 'memo text',        2, '20110307090000'),
  ('000000000021', 3, 17,   0, '0', '0', '0', '0', 'COL000000003', 'memo attachment',  3, '20110307090000');

INSERT INTO ZEMTATM_LCOLUMN (TABLE_ID, COLUMN_ID, LANG_ID, NAME) VALUES
  ('000000000011', 1, 'ja', '氏名'),
  ('000000000011', 1, 'en', 'Name'),
  ('000000000011', 2, 'ja', 'ログインID'),
  ('000000000011', 2, 'en', 'Login ID'),
  ('000000000011', 4, 'ja', 'メールアドレス'),
  ('000000000011', 4, 'en', 'Mail address'),
  ('000000000021', 1, 'ja', 'タイトル'),
  ('000000000021', 1, 'en', 'Title'),
  ('000000000021', 2, 'ja', '本文'),
  ('000000000021', 2, 'en', 'Text'),
  ('000000000021', 3, 'ja', '添付ファイル'),
  ('000000000021', 3, 'en', 'Attachment');

-- The memo list reads the signed-in user's memos, newest first; the user's
-- id is bound to the "?".
INSERT INTO ZEMTATM_VIEW
  (VIEW_ID, TABLE_ID, VIEW_KIND, SQL_REAL, NOTE, SEQNO, REGIST_DATE)
VALUES
  ('1j0537difsox', '000000000011', 1,
   'select * from ZEMTA_TBL000000000011 order by COL000000002',
   'user list', '1j0537difsox', '20110307090000'),
  ('1j0537difsoy', '000000000021', 1,
   'select * from ZEMTA_TBL000000000021 where PRIVATE_ID=? order by ID desc',
   'memo list', '1j0537difsoy', '20110307090000');

INSERT INTO ZEMTATM_VIEWCOLMN (VIEW_ID, ID, TABLE_ID, COLUMN_ID, COLSEQNO, COLVIEW) VALUES
  ('1j0537difsox', 1, '000000000011', 2, 1, '1'),
  ('1j0537difsox', 2, '000000000011', 1, 2, '1'),
  ('1j0537difsox', 3, '000000000011', 4, 3, '1'),
  ('1j0537difsoy', 1, '000000000021', 1, 1, '1'),
  ('1j0537difsoy', 2, '000000000021', 3, 2, '1');

INSERT INTO ZEMTATM_LASTID_SYS (TABLE_KIND, LAST_ID) VALUES ('2', '1j0537difsoy');
