-- Demo data for the private database. Loading it again changes nothing.
-- Users are rewritten at every load so that the demo login always works; task rows are only
-- added when missing, so edits made in the web app survive a restart.
-- Both users have the password 'demo'; PASSWORD is computed from the NAME given before it.

INSERT INTO users
  (USER_ID, USER_NAME, NAME, PASSWORD, STATUS, PERSPECTIVE_ID, EMAIL, QB_ID, ACCESS_TYPE)
VALUES
  (1, 'demo', 'Demo User', UPPER(SHA2(CONCAT(NAME, 'demo'), 512)),
   'ACTIVE', 1, 'demo@example.com', '80000001-1700000000', 'ADMIN'),
  (2, 'locked', 'Locked User', UPPER(SHA2(CONCAT(NAME, 'demo'), 512)),
   'LOCKED', 1, NULL, NULL, 'USER')
ON DUPLICATE KEY UPDATE
  USER_NAME = VALUES(USER_NAME), NAME = VALUES(NAME), PASSWORD = VALUES(PASSWORD),
  STATUS = VALUES(STATUS), PERSPECTIVE_ID = VALUES(PERSPECTIVE_ID), EMAIL = VALUES(EMAIL),
  QB_ID = VALUES(QB_ID), ACCESS_TYPE = VALUES(ACCESS_TYPE);

INSERT IGNORE INTO task_items
  (TASK_ITEM_ID, TASK_ID, PROJECT_ID, APPLICATION, APP_VERSION, TASK_DATE, REPORTED_BY,
   ASSIGNED_TO, STATUS, STATUS_DATE, FIXED_VERSION, FORM_SECTION, ISSUE, NOTES)
VALUES
  ('I1', 'T1', 'P1', 'Web client', '1.0.0', '2024-03-05', 'Demo User',
   'Demo User', 'Open', NULL, NULL, 'Login',
   'The login form keeps the old password after a failed attempt.', NULL),
  ('I2', 'T1', 'P1', 'Web client', '1.0.0', '2024-03-05', 'Demo User',
   'Demo User', 'Fixed', '2024-03-12', '1.0.1', 'Login',
   'The error text is cut after 40 characters.', 'Checked on two browsers.'),
  ('I3', 'T2', 'P1', 'Web client', '1.0.1', '2024-04-02', 'Demo User',
   NULL, 'Open', NULL, NULL, 'Task list',
   'Sorting by status date puts empty dates first.', NULL),
  ('I4', 'T3', 'P2', 'Reports', '2.3', '2024-05-20', 'Demo User',
   'Demo User', 'In progress', '2024-05-21', NULL, 'Monthly summary',
   'Totals of the café project are shown in the wrong currency.', NULL),
  ('I5', 'T4', 'P1', 'Web client', '1.0.1', '2024-04-10', 'Demo User',
   'Demo User', 'In progress', '2024-04-15', NULL, 'Task list',
   'Saving a row with an empty status date keeps the old date.', 'Reproduced with Firefox 125.'),
  ('I6', 'T4', 'P1', 'Web client', '1.0.1', '2024-04-10', 'Demo User',
   NULL, 'Open', NULL, NULL, 'Task list', 'Long notes are not wrapped in the editor.', NULL),
  ('I7', 'T4', 'P1', 'Server', '0.9.11', NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  ('I8', 'T5', 'P2', 'Reports', '2.3', '2024-06-03', 'Locked User',
   'Demo User', 'Fixed', '2024-06-07', '2.4', 'Yearly summary',
   'The year 2024 has 366 days, the report counts 365.', 'Leap years: check 2028 too.'),
  ('I9', 'T5', 'P2', 'Reports', '2.4', '2024-06-10', 'Demo User',
   'Locked User', 'Open', NULL, NULL, 'Yearly summary',
   'Négatifs are printed without their sign: −1 200,50 € shows as 1 200,50 €.', NULL),
  ('I10', 'T6', 'P3', 'Lagerverwaltung', '3.1', '2024-07-01', 'Jürgen Weiß',
   'Zoë Ünal', 'Offen', NULL, NULL, 'Wareneingang',
   'Größe und Gewicht werden beim Import vertauscht.', 'Betrifft nur CSV-Dateien mit Semikolon.'),
  ('I11', 'T6', 'P3', 'Lagerverwaltung', '3.1', '2024-07-02', 'Jürgen Weiß',
   'Zoë Ünal', 'Erledigt', '2024-07-09', '3.1.1', 'Wareneingang',
   'Umlaute im Lieferantennamen gehen verloren (Müller → M?ller).', NULL),
  ('I12', 'T7', 'P3', '在庫管理', '1.0', '2024-08-19', '佐藤 花子',
   NULL, '未着手', NULL, NULL, '出荷', '出荷日が一日ずれて表示される。', '夏時間のある地域だけ。');
